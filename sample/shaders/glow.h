// Glow: bloom from the bright parts of the scene, added back onto it.
//
// Techniques, in the order the glow effect runs them:
//   RenderPlain        bright pass: the scene, box-filtered down to the glow target's size
//                      (a luminance-weighted average, so a lone hot pixel does not flicker),
//                      through a threshold with a soft knee:
//                        c = scene x g_glowPreMul, b = max(c.r, c.g, c.b)
//                        k = b - g_glowLowLimit, eased over a knee of g_glowLowLimit / 2
//                        out = c x k / b, then its brightness raised to g_glowExponent
//   RenderBlit         one step of the chain of half-size copies (2 x 2 box per tap)
//   RenderBlurCross    star: taps along +x, -x, +y, -y only
//   RenderBlurBox      5 x 5 grid of taps: both axes and the diagonals
//   RenderBlurLine     horizontal streak
//   RenderBlurStream   one-sided vertical streak: bright parts trail upwards
//   RenderBlurGodRays  radial streaks away from the screen centre
//   RenderGlowMix      the glow added onto the scene (additive blending set by the effect)
//
// Every blur is normalised (its weights sum to 1) and then scaled by g_glowMulFactor; the
// tap step is g_glowSize in texture coordinates (x and y), which the effect grows from pass
// to pass. The mix samples the glow displaced by g_glowCurrentDisp.xy, turned by
//   angle = g_glowBaseAngle + g_glowAngleTexCoordMul x v        (radians)
// and scaled by cos(g_glowCurrentDispTexCoordMul x u x 2 pi) (a wave across the screen);
// red and blue are displaced by (1 + z) and (1 - z) times that, for a coloured fringe. The
// result is tinted by g_glowColor.rgb. With a chain of half-size copies (g_glowHalves > 0)
// the smallest copy's bright part is added as a wide, soft haze.
//
// Destination pixel centres come from the screen-space derivatives of the plane's texture
// coordinates, so each pass addresses its own target exactly whatever its size.

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_windowWidth = 1280;
float g_windowHeight = 720;

float g_glowExponent = 1.0;
float g_glowLowLimit = 1.0;
float g_glowPreMul = 1.0;
float g_glowMulFactor = 1.0;
float4 g_glowSize = float4(0.002, 0.002, 0, 0);
float4 g_glowColor = float4(1, 1, 1, 1);
float4 g_glowCurrentDisp = float4(0, 0, 0, 0);
float g_glowBaseAngle = 0.0;
float g_glowCurrentDispTexCoordMul = 0.0;
float g_glowAngleTexCoordMul = 0.0;
float g_glowHalves = 0.0;

static const float kPi = 3.14159265;

texture g_tDiffuse;
texture g_tDiffuseOrig;

sampler2D diffuseSampler : register(s0) = sampler_state
{
    Texture = (g_tDiffuse);
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D origSampler : register(s1) = sampler_state
{
    Texture = (g_tDiffuseOrig);
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

#include "fullscreen_plane.h"

// One pixel of the target being drawn, in texture coordinates.
float2 TargetTexel(float2 tex) { return float2(abs(ddx(tex.x)), abs(ddy(tex.y))); }

float3 Fetch(float2 uv) { return tex2Dlod(diffuseSampler, float4(uv, 0, 0)).rgb; }

float MaxChannel(float3 c) { return max(c.r, max(c.g, c.b)); }

// Threshold with a soft knee, then the brightness curve.
float3 Bright(float3 c)
{
    c = max(c, 0.0) * g_glowPreMul;
    float b = MaxChannel(c);
    float limit = max(g_glowLowLimit, 0.0);
    float knee = max(limit * 0.5, 1e-4);
    float soft = clamp(b - limit + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float kept = max(soft, b - limit);
    float e = g_glowExponent > 0.0 ? g_glowExponent : 1.0;
    float scale = kept > 0.0 ? pow(kept, e) / max(b, 1e-6) : 0.0;
    return c * scale;
}

// ---- bright pass --------------------------------------------------------------------------

float4 PS_Plain(VS_OUTPUT i) : COLOR0
{
    float2 texel = TargetTexel(i.tex);
    float2 uv = i.tex + 0.5 * texel;
    float2 source = float2(1.0 / g_windowWidth, 1.0 / g_windowHeight);
    float3 c;
    if (texel.x < source.x * 1.5)
    {
        c = Fetch(uv);
    }
    else
    {
        // Four bilinear taps cover the target pixel's footprint (exactly for divisors 2 and 4);
        // each is weighted down by its own brightness, so one hot pixel cannot dominate.
        float2 o = 0.25 * texel;
        float3 a = Fetch(uv + float2(-o.x, -o.y));
        float3 b = Fetch(uv + float2(o.x, -o.y));
        float3 d = Fetch(uv + float2(-o.x, o.y));
        float3 e = Fetch(uv + float2(o.x, o.y));
        float wa = 1.0 / (1.0 + MaxChannel(a) * g_glowPreMul);
        float wb = 1.0 / (1.0 + MaxChannel(b) * g_glowPreMul);
        float wd = 1.0 / (1.0 + MaxChannel(d) * g_glowPreMul);
        float we = 1.0 / (1.0 + MaxChannel(e) * g_glowPreMul);
        c = (a * wa + b * wb + d * wd + e * we) / (wa + wb + wd + we);
    }
    return float4(Bright(c), 0.0);
}

// ---- half-size copies ---------------------------------------------------------------------

float4 PS_Blit(VS_OUTPUT i) : COLOR0
{
    float2 texel = TargetTexel(i.tex);
    float2 uv = i.tex + 0.5 * texel;
    // The source is twice the size: four bilinear taps a quarter of a target pixel out
    // average a 4 x 4 block, a little softer than a plain 2 x 2 reduction.
    float2 o = 0.5 * texel;
    float3 c = Fetch(uv + float2(-o.x, -o.y)) + Fetch(uv + float2(o.x, -o.y)) +
               Fetch(uv + float2(-o.x, o.y)) + Fetch(uv + float2(o.x, o.y));
    return float4(c * 0.25, 0.0);
}

// ---- blurs --------------------------------------------------------------------------------

float4 Finish(float3 sum, float weight) { return float4(sum / weight * g_glowMulFactor, 0.0); }

// Gaussian falloff along an arm of `taps` samples.
float ArmWeight(float i, float taps) { float t = i / taps; return exp(-3.0 * t * t); }

float4 PS_BlurCross(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + 0.5 * TargetTexel(i.tex);
    float3 sum = Fetch(uv);
    float weight = 1.0;
    [unroll] for (int k = 1; k <= 4; k++)
    {
        float w = ArmWeight(k, 4.5);
        float2 dx = float2(g_glowSize.x * k, 0.0);
        float2 dy = float2(0.0, g_glowSize.y * k);
        sum += (Fetch(uv + dx) + Fetch(uv - dx) + Fetch(uv + dy) + Fetch(uv - dy)) * w;
        weight += 4.0 * w;
    }
    return Finish(sum, weight);
}

float4 PS_BlurBox(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + 0.5 * TargetTexel(i.tex);
    float3 sum = 0.0;
    float weight = 0.0;
    [unroll] for (int y = -2; y <= 2; y++)
    {
        [unroll] for (int x = -2; x <= 2; x++)
        {
            float w = ArmWeight(x, 3.0) * ArmWeight(y, 3.0);
            sum += Fetch(uv + float2(x, y) * g_glowSize.xy) * w;
            weight += w;
        }
    }
    return Finish(sum, weight);
}

float4 PS_BlurLine(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + 0.5 * TargetTexel(i.tex);
    float3 sum = Fetch(uv);
    float weight = 1.0;
    [unroll] for (int k = 1; k <= 8; k++)
    {
        float w = exp(-0.35 * k);
        float2 d = float2(g_glowSize.x * k, 0.0);
        sum += (Fetch(uv + d) + Fetch(uv - d)) * w;
        weight += 2.0 * w;
    }
    return Finish(sum, weight);
}

float4 PS_BlurStream(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + 0.5 * TargetTexel(i.tex);
    float3 sum = Fetch(uv);
    float weight = 1.0;
    // Each pixel gathers from below it, so light trails upwards.
    [unroll] for (int k = 1; k <= 8; k++)
    {
        float w = exp(-0.3 * k);
        sum += Fetch(uv + float2(g_glowSize.x * 0.1 * sin(k * 1.7), g_glowSize.y * k)) * w;
        weight += w;
    }
    return Finish(sum, weight);
}

float4 PS_BlurGodRays(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + 0.5 * TargetTexel(i.tex);
    // Each pixel gathers along the line towards the centre, so streaks point away from it.
    float2 toCentre = float2(0.5, 0.5) - uv;
    float stepLength = saturate(g_glowSize.x * 4.0);
    float3 sum = Fetch(uv);
    float weight = 1.0;
    [unroll] for (int k = 1; k <= 10; k++)
    {
        float w = exp(-0.25 * k);
        sum += Fetch(uv + toCentre * stepLength * (k / 10.0)) * w;
        weight += w;
    }
    return Finish(sum, weight);
}

// ---- mix ----------------------------------------------------------------------------------

float4 PS_GlowMix(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + float2(0.5 / g_windowWidth, 0.5 / g_windowHeight);
    float angle = g_glowBaseAngle + g_glowAngleTexCoordMul * uv.y;
    float s = sin(angle);
    float c = cos(angle);
    float2 d = float2(g_glowCurrentDisp.x * c - g_glowCurrentDisp.y * s,
                      g_glowCurrentDisp.x * s + g_glowCurrentDisp.y * c);
    d *= cos(g_glowCurrentDispTexCoordMul * uv.x * 2.0 * kPi);
    float3 glow = Fetch(uv + d);
    if (g_glowCurrentDisp.z != 0.0)
    {
        glow.r = Fetch(uv + d * (1.0 + g_glowCurrentDisp.z)).r;
        glow.b = Fetch(uv + d * (1.0 - g_glowCurrentDisp.z)).b;
    }
    if (g_glowHalves > 0.0)
        glow += Bright(tex2Dlod(origSampler, float4(uv + d, 0, 0)).rgb) * 0.5;
    return float4(max(glow, 0.0) * g_glowColor.rgb, 0.0);
}

technique RenderPlain
{
    pass Plain
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Plain();
    }
}
technique RenderBlit
{
    pass Blit
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Blit();
    }
}
technique RenderBlurCross
{
    pass BlurCross
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_BlurCross();
    }
}
technique RenderBlurBox
{
    pass BlurBox
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_BlurBox();
    }
}
technique RenderBlurLine
{
    pass BlurLine
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_BlurLine();
    }
}
technique RenderBlurStream
{
    pass BlurStream
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_BlurStream();
    }
}
technique RenderBlurGodRays
{
    pass BlurGodRays
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_BlurGodRays();
    }
}
technique RenderGlowMix
{
    pass GlowMix
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_GlowMix();
    }
}
