// God rays: light shafts from a light behind the geometry, smeared radially from the
// light's place on the screen and added onto the scene.
//
// Techniques, in the order the god-ray effect runs them:
//   RenderBack  the source picture: what shines where nothing was drawn (G-buffer depth
//               g = 1) or what lies farther than g_raySource.w: a glow around the light
//               (colour g_rayColor, radius g_raySource.x in screen heights, falloff
//               exponent g_raySource.y) plus, with weight g_raySource.z, the bright part of
//               g_tScene (a texture child naming the scene target) above 1
//   Render      one radial blur pass: 6 taps from the pixel towards the light (the passes
//               compound, so eight of them smear smoothly) over a fraction g_blur_strength x g_rayParams.x of the way, each g_rayParams.y
//               weaker than the one before
//   RenderMix   the smeared picture, added onto the scene (blending set by the effect)
//
// The light is g_rayLight.xyz in world space, put on the screen with g_mView and
// g_mProjection; the rays fade out as it turns away from the view, and vanish behind the
// eye.

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mView : VIEW;
float4x4 g_mProjection = { 1.358, 0, 0, 0,  0, 2.414, 0, 0,  0, 0, 1.0001, 1,  0, 0, -1.0001, 0 };
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_blur_strength = 1.0;

float4 g_rayLight = float4(0, 10, 100, 1);
float4 g_rayColor = float4(1.0, 0.85, 0.6, 1);
float4 g_raySource = float4(0.6, 2.0, 0.0, 10000.0);
float4 g_rayParams = float4(0.05, 0.92, 0, 0);

static const int kTaps = 6;

#include "post_inputs.h"

texture g_tScene;

sampler2D sceneSampler : register(s2) = sampler_state
{
    Texture = (g_tScene);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

#include "fullscreen_plane.h"

float2 PixelCentre(float2 tex) { return tex + float2(0.5 / g_windowWidth, 0.5 / g_windowHeight); }

// The light on the screen (uv) and how visible it is (0 behind the eye .. 1 straight ahead).
// The same for every pixel, so the vertex stage works it out and hands it on.
float3 LightOnScreen()
{
    float4 v = mul(float4(g_rayLight.xyz, 1.0), g_mView);
    float ahead = v.z / max(length(v.xyz), 1e-4);
    float4 c = mul(v, g_mProjection);
    float2 ndc = c.xy / max(c.w, 1e-4);
    return float3(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, saturate(ahead * 3.0));
}

// LightOnScreen in value.xyz.
VS_OUTPUT_PASS VS_Ray(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    return PlaneWithPassValue(pos, tex, float4(LightOnScreen(), 0));
}

float4 PS_Back(VS_OUTPUT_PASS i) : COLOR0
{
    float2 uv = PixelCentre(i.tex);
    float2 depth = tex2Dlod(depthSampler, float4(uv, 0, 0)).rg;
    float z = depth.g > 0.5 ? kFar : depth.r * kFar;
    float open = (depth.g > 0.5 || z > g_raySource.w) ? 1.0 : 0.0;

    float3 light = i.value.xyz;
    float aspect = g_windowWidth / g_windowHeight;
    float2 d = (uv - light.xy) * float2(aspect, 1.0);
    float glow = pow(saturate(1.0 - length(d) / max(g_raySource.x, 1e-3)), max(g_raySource.y, 0.1));
    float3 c = g_rayColor.rgb * glow * light.z;
    if (g_raySource.z > 0.0)
        c += max(tex2Dlod(sceneSampler, float4(uv, 0, 0)).rgb - 1.0, 0.0) * g_raySource.z;
    return float4(c * open, 0.0);
}

float4 PS_Radial(VS_OUTPUT_PASS i) : COLOR0
{
    float2 uv = PixelCentre(i.tex);
    float2 light = i.value.xy;
    float2 span = (light - uv) * saturate(g_blur_strength * g_rayParams.x);
    float3 sum = 0;
    float weight = 0;
    float w = 1.0;
    [unroll] for (int k = 0; k < kTaps; k++)
    {
        sum += tex2Dlod(sourceSampler, float4(uv + span * (k / (float)kTaps), 0, 0)).rgb * w;
        weight += w;
        w *= g_rayParams.y;
    }
    return float4(sum / weight, 0.0);
}

float4 PS_Mix(VS_OUTPUT i) : COLOR0
{
    return float4(tex2Dlod(sourceSampler, float4(PixelCentre(i.tex), 0, 0)).rgb, 0.0);
}

technique RenderBack
{
    pass Back
    {
        VertexShader = compile vs_3_0 VS_Ray();
        PixelShader = compile ps_3_0 PS_Back();
    }
}
technique Render
{
    pass Radial
    {
        VertexShader = compile vs_3_0 VS_Ray();
        PixelShader = compile ps_3_0 PS_Radial();
    }
}
technique RenderMix
{
    pass Mix
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Mix();
    }
}
