// Images as quads: titles, credits and overlays.
//
// The image is bound to stage 0 by the caller (linear filtering, mirrored addressing); its
// texture coordinates are tex x g_texCoordScale.xy + g_texCoordOfs.xy. Every technique
// returns the image times g_color (rgb tint, a alpha); the blending is set by the effect.
//
// Techniques (g_numSamples taps, 1 to 64; g_blurSize.xy in texture coordinates):
//   Render                 the image as it is
//   RenderBlurLine         a directional blur along g_blurSize.xy, centred on the pixel
//   RenderBlurLineDisp     the same line pushed along g_blurDisp.xy as it goes, so the
//                          smear trails off to one side; g_blurDisp.z fades the far end
//   RenderBlurLineDispRGB  the line per channel, red, green and blue stretched by
//                          1 + g_blurDispRGB.x, .y, .z (a coloured smear)
//   RenderBlurXY           a disc blur of radius g_blurSize.xy (golden-angle spiral)
//   RenderBlurXYDispRGB    the disc per channel, radii scaled by 1 + g_blurDispRGB

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_windowWidth = 1280;
float g_windowHeight = 720;
float4 g_color = float4(1, 1, 1, 1);
float4 g_texCoordScale = float4(1, 1, 1, 1);
float4 g_texCoordOfs = float4(0, 0, 0, 1);
float4 g_blurSize = float4(0, 0, 0, 0);
float4 g_blurDisp = float4(0, 0, 0, 0);
float4 g_blurDispRGB = float4(0, 0, 0, 0);
int g_numSamples = 8;

static const float kGoldenAngle = 2.39996323;

sampler2D imageSampler : register(s0);

#include "fullscreen_plane.h"

// The plane where the effect puts the image, its texture coordinates scaled and moved.
VS_OUTPUT VS_Quad(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o = VS_Plane(pos, tex);
    o.tex = tex * g_texCoordScale.xy + g_texCoordOfs.xy;
    return o;
}

int Samples() { return clamp(g_numSamples, 1, 64); }

float4 Image(float2 uv) { return tex2Dlod(imageSampler, float4(uv, 0, 0)); }

float4 PS_Plain(VS_OUTPUT i) : COLOR0
{
    return tex2D(imageSampler, i.tex) * g_color;
}

float4 PS_Line(VS_OUTPUT i) : COLOR0
{
    int n = Samples();
    float4 sum = 0;
    for (int k = 0; k < n; k++)
    {
        float t = (k + 0.5) / n - 0.5;
        sum += Image(i.tex + g_blurSize.xy * t);
    }
    return sum / n * g_color;
}

float4 PS_LineDisp(VS_OUTPUT i) : COLOR0
{
    int n = Samples();
    float4 sum = 0;
    float weight = 0;
    for (int k = 0; k < n; k++)
    {
        float t = (k + 0.5) / n;
        float w = saturate(1.0 - t * g_blurDisp.z);
        sum += Image(i.tex + g_blurSize.xy * (t - 0.5) + g_blurDisp.xy * t) * w;
        weight += w;
    }
    return sum / max(weight, 1e-4) * g_color;
}

float4 PS_LineDispRGB(VS_OUTPUT i) : COLOR0
{
    int n = Samples();
    float4 sum = 0;
    float3 stretch = 1.0 + g_blurDispRGB.xyz;
    for (int k = 0; k < n; k++)
    {
        float2 d = g_blurSize.xy * ((k + 0.5) / n - 0.5);
        float4 r = Image(i.tex + d * stretch.x);
        float4 g = Image(i.tex + d * stretch.y);
        float4 b = Image(i.tex + d * stretch.z);
        sum += float4(r.r, g.g, b.b, (r.a + g.a + b.a) / 3.0);
    }
    return sum / n * g_color;
}

// The k-th of n points of a golden-angle spiral filling the unit disc.
float2 Spiral(int k, int n)
{
    float r = sqrt((k + 0.5) / n);
    float a = k * kGoldenAngle;
    return float2(cos(a), sin(a)) * r;
}

float4 PS_XY(VS_OUTPUT i) : COLOR0
{
    int n = Samples();
    float4 sum = 0;
    for (int k = 0; k < n; k++) sum += Image(i.tex + Spiral(k, n) * g_blurSize.xy);
    return sum / n * g_color;
}

float4 PS_XYDispRGB(VS_OUTPUT i) : COLOR0
{
    int n = Samples();
    float4 sum = 0;
    float3 stretch = 1.0 + g_blurDispRGB.xyz;
    for (int k = 0; k < n; k++)
    {
        float2 d = Spiral(k, n) * g_blurSize.xy;
        float4 r = Image(i.tex + d * stretch.x);
        float4 g = Image(i.tex + d * stretch.y);
        float4 b = Image(i.tex + d * stretch.z);
        sum += float4(r.r, g.g, b.b, (r.a + g.a + b.a) / 3.0);
    }
    return sum / n * g_color;
}

// No render states here: blending and the depth switches are the effect's, per image.
technique Render
{
    pass Plain
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_Plain();
    }
}
technique RenderBlurLine
{
    pass Line
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_Line();
    }
}
technique RenderBlurLineDisp
{
    pass LineDisp
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_LineDisp();
    }
}
technique RenderBlurLineDispRGB
{
    pass LineDispRGB
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_LineDispRGB();
    }
}
technique RenderBlurXY
{
    pass XY
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_XY();
    }
}
technique RenderBlurXYDispRGB
{
    pass XYDispRGB
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_XYDispRGB();
    }
}
