// Deferred light pass companion of the mixer: the G-buffer inputs of a per-pixel light pass.
//
// The visible lighting (light balls, ambience, occlusion) is drawn by deferred_mixer.h. This
// file gives the "Render" technique that the light effect begins with the G-buffer bound; it
// adds the emissive part of the diffuse target, which is what a light pass without a light
// list contributes. The effect that uses it draws no geometry with it.

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mView : VIEW;
float g_windowWidth = 1280;
float g_windowHeight = 720;

#include "gbuffer_inputs.h"

texture g_tAmbSpec;

sampler2D ambSpecSampler : register(s3) = sampler_state
{
    Texture = (g_tAmbSpec);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap;
};

#include "fullscreen_plane.h"

float4 PS_Emissive(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + float2(0.5 / g_windowWidth, 0.5 / g_windowHeight);
    float2 depth = tex2D(depthSampler, uv).rg;
    float4 albedo = tex2D(diffuseSampler, uv);
    float covered = depth.g < 0.5 ? 1.0 : 0.0;
    return float4(albedo.rgb * albedo.a * covered, 1.0);
}

technique Render
{
    pass Emissive
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Emissive();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
    }
}
