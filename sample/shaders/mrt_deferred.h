// mrt_deferred.h: the geometry pass of the deferred pipeline.
//
// Every technique writes the four G-buffer targets at once (COLOR0..COLOR3):
//   COLOR0 rt16b_depth   (G32R32F)       r: view-space depth / 10000, g: 0 (covered)
//   COLOR1 rt16b_normal  (A16B16G16R16F) rgb: view-space normal * 0.5 + 0.5, a: specular power / 256
//   COLOR2 rt16b_diffuse (A16B16G16R16F) rgb: albedo, a: emissive amount
//   COLOR3 rt16b_ambspec (A16B16G16R16F) r: ambient amount, g: specular intensity, b: reflection
// The lighting effects read them under these meanings (docs/ARCHITECTURE.md, "The G-buffer").
//
// Techniques:
//   bump            normal mapping from the height map (stage 1), diffuse map (stage 0),
//                   specular map (stage 2)
//   bump_instanced  the same for a repeated grid: every instance is placed from its grid
//                   coordinate (TEXCOORD1) and lifted by g_DispTexture

// ---- matrices (set by the G-buffer pass) ----------------------------------------------------
float4x4 g_mWorldViewProjection;
float4x4 g_mWorld;
float4x4 g_mView;

// ---- per mesh (set by the mesh effects) -----------------------------------------------------
float4 g_texCoordScale = float4(1, 1, 0, 0);
float4 g_texCoordOfs = float4(0, 0, 0, 0);
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_time = 0;

// ---- per subset (set from the material) -----------------------------------------------------
float4 g_materialDiffuse = float4(1, 1, 1, 1);
float g_materialAmbient = 0;
float g_specular = 0.25;
float g_diffuseIntensity = 1;
float4 g_diffuseTexCoordScale = float4(1, 1, 1, 1);
float4 g_diffuseTexCoordOfs = float4(0, 0, 0, 0);
float g_heightIntensity = 0.25;
float4 g_heightTexCoordScale = float4(1, 1, 1, 1);
float4 g_heightTexCoordOfs = float4(0, 0, 0, 0);
float g_specularIntensity = 1.25;
float g_specularExponent = 512;
float4 g_specularTexCoordScale = float4(1, 1, 1, 1);
float4 g_specularTexCoordOfs = float4(0, 0, 0, 0);
// Material extras (param_float in a material file): unlit share of the albedo, and how
// much of the environment the surface reflects.
float g_emissive = 0;
float g_reflection = 0;

// ---- repeated grids ---------------------------------------------------------------------------
// (columns, rows, 0, 0) of the grid being drawn: the `repeat` element's shader_name "g_grid"
// plus "_whi".
float4 g_grid_whi = float4(1, 1, 0, 0);
// Distance between neighbouring instances, in the mesh's own units.
float g_gridSpacing = 2.5;
// Height (in the mesh's units) that a white texel of g_DispTexture lifts an instance by.
float g_dispHeight = 4;
texture g_DispTexture;

// ---- samplers: stages 0..2 are bound by the material ------------------------------------------
sampler2D diffuseSampler : register(s0) = sampler_state
{
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
};
sampler2D heightSampler : register(s1) = sampler_state
{
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
};
sampler2D specularSampler : register(s2) = sampler_state
{
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
};
sampler2D dispSampler : register(s3) = sampler_state
{
    Texture = <g_DispTexture>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

#include "gbuffer_targets.h"

struct VS_INPUT
{
    float4 pos : POSITION;
    float3 normal : NORMAL;
    float2 tex : TEXCOORD0;
    float3 tangent : TANGENT;
    float3 binormal : BINORMAL;
};

struct VS_OUTPUT
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
    float viewDepth : TEXCOORD1;
    float3 normal : TEXCOORD2;    // view space
    float3 tangent : TEXCOORD3;   // view space
    float3 binormal : TEXCOORD4;  // view space
};

VS_OUTPUT Transform(float4 pos, VS_INPUT i)
{
    VS_OUTPUT o;
    float4x4 worldView = mul(g_mWorld, g_mView);
    o.pos = mul(pos, g_mWorldViewProjection);
    o.viewDepth = mul(pos, worldView).z;
    o.normal = mul(i.normal, (float3x3)worldView);
    o.tangent = mul(i.tangent, (float3x3)worldView);
    o.binormal = mul(i.binormal, (float3x3)worldView);
    o.tex = i.tex * g_texCoordScale.xy + g_texCoordOfs.xy;
    return o;
}

VS_OUTPUT VS_Bump(VS_INPUT i)
{
    return Transform(float4(i.pos.xyz, 1), i);
}

// Instance (column, row) of a grid sits at (column, row) x g_gridSpacing on the mesh's XZ
// plane, the grid centred on the mesh origin, lifted by the displacement map sampled at the
// instance's cell centre.
VS_OUTPUT VS_BumpInstanced(VS_INPUT i, float4 grid : TEXCOORD1)
{
    float2 cells = max(g_grid_whi.xy, float2(1, 1));
    float2 centre = grid.xy + 0.5 / cells;
    float lift = tex2Dlod(dispSampler, float4(centre, 0, 0)).r * g_dispHeight;
    float2 place = (centre - 0.5) * cells * g_gridSpacing;
    float4 pos = float4(i.pos.xyz + float3(place.x, lift, place.y), 1);
    // The clip position must come through the same matrix chain as the view depth.
    VS_OUTPUT o = Transform(pos, i);
    return o;
}

float Height(float2 uv)
{
    return tex2D(heightSampler, uv).r;
}

GBUFFER_TARGETS PS_Bump(VS_OUTPUT i)
{
    float2 uvDiffuse = i.tex * g_diffuseTexCoordScale.xy + g_diffuseTexCoordOfs.xy;
    float2 uvHeight = i.tex * g_heightTexCoordScale.xy + g_heightTexCoordOfs.xy;
    float2 uvSpecular = i.tex * g_specularTexCoordScale.xy + g_specularTexCoordOfs.xy;

    // Normal mapping: the height map's slope tilts the normal along the tangent frame.
    const float e = 1.0 / 256.0;
    float du = Height(uvHeight + float2(e, 0)) - Height(uvHeight - float2(e, 0));
    float dv = Height(uvHeight + float2(0, e)) - Height(uvHeight - float2(0, e));
    float3 n = normalize(i.normal);
    float3 t = i.tangent;
    float3 b = i.binormal;
    float bump = g_heightIntensity * 4.0;
    n = normalize(n - (du * t + dv * b) * bump);

    float4 albedo = tex2D(diffuseSampler, uvDiffuse) * g_materialDiffuse * g_diffuseIntensity;
    float specularMap = tex2D(specularSampler, uvSpecular).r;

    return PackGBuffer(i.viewDepth, n, g_specularExponent, albedo.rgb, g_emissive,
                       g_materialAmbient, g_specular * g_specularIntensity * specularMap, g_reflection);
}

technique bump
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Bump();
        PixelShader = compile ps_3_0 PS_Bump();
    }
}

technique bump_instanced
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_BumpInstanced();
        PixelShader = compile ps_3_0 PS_Bump();
    }
}
