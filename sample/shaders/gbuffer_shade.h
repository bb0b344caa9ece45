// gbuffer_shade.h: shading passes of the sample over the G-buffer, added onto the scene.
//
// Techniques (the shade effect's `tech`):
//   RenderRim  a rim light: surfaces seen edge-on (view-space normal across the view) glow in
//              g_rimColor, x (1 - |n.z|)^g_rimShape.x, fading out with distance
//   RenderFog  distance haze: g_fogColor x (1 - exp(-view depth x g_fogShape.x)); where
//              nothing was drawn the haze is g_fogColor x g_fogShape.y
// Both are drawn with blend_mode "add".

float4x4 g_mWorldViewProjection;
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_time = 0;

float4 g_rimColor = float4(0.4, 0.6, 1.0, 1);
float4 g_rimShape = float4(3, 0.02, 0, 0);   // x: exponent, y: fade per world unit
float4 g_fogColor = float4(0.05, 0.06, 0.1, 1);
float4 g_fogShape = float4(0.03, 0.5, 0, 0); // x: density per world unit, y: sky amount

#include "gbuffer_inputs.h"
#include "fullscreen_plane.h"

float2 ScreenUV(float2 vpos) { return (vpos + 0.5) / float2(g_windowWidth, g_windowHeight); }

float4 PS_Rim(VS_OUTPUT i, float2 vpos : VPOS) : COLOR0
{
    float2 uv = ScreenUV(vpos);
    float2 depth = tex2D(depthSampler, uv).rg;
    if (depth.g > 0.5)
        return float4(0, 0, 0, 1);
    float3 n = normalize(tex2D(normalSampler, uv).xyz * 2 - 1);
    float rim = pow(saturate(1 - abs(n.z)), g_rimShape.x);
    float fade = exp(-depth.r * kFar * g_rimShape.y);
    return float4(g_rimColor.rgb * rim * fade, 1);
}

float4 PS_Fog(VS_OUTPUT i, float2 vpos : VPOS) : COLOR0
{
    float2 depth = tex2D(depthSampler, ScreenUV(vpos)).rg;
    float haze = depth.g > 0.5 ? g_fogShape.y : 1 - exp(-depth.r * kFar * g_fogShape.x);
    return float4(g_fogColor.rgb * haze, 1);
}

technique RenderRim
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Rim();
        CullMode = None;
        ZEnable = false;
    }
}

technique RenderFog
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Fog();
        CullMode = None;
        ZEnable = false;
    }
}
