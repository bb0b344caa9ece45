// pix_particle.h: camera-facing particle sprites whose data lives in float textures.
//
// The vertex buffer holds 4096 quads; each vertex is (corner x, corner y, quad index) with
// the corner in -1..1. Particle k of a draw is g_particleIndexOffset + quad index; its texels
// sit at (k mod w, k div w) of the particle textures (w x h = g_texPartSize.xy), fetched in
// the vertex shader:
//   g_texPartPos  xyz: world position, w: free for the simulation (not read here)
//   g_texPartVel  xyz: world velocity (sprites stretch along it when g_aspect.z > 0)
//   g_texPartCol  rgba: colour; alpha 0 or below hides the particle
// Positions and colours must be set; a velocity texture that is not set gives no stretch.
//
// The sprite is centred on the particle in view space: g_size x g_aspect.xy is its half
// width and half height in world units; g_aspect.z stretches it along the projected
// velocity by 1 + speed x g_aspect.z.
//
// Techniques:
//   Render          sprite x particle colour x g_color, alpha blended by the effect; with
//                   g_depthClipMul > 0 the alpha fades to 0 over 1 / g_depthClipMul world
//                   units in front of the scene depth in g_tDepth (soft clipping against
//                   the G-buffer; a large value clips hard)
//   RenderDeferred  the four G-buffer targets (docs/ARCHITECTURE.md, "The G-buffer"):
//                   sprites cut out at alpha 0.5, the height image (g_texHeight) lifts the
//                   surface towards the eye by g_defHeight world units and tilts the normal
//                   by its slope x g_defBumpness; albedo = sprite x colour x g_color x
//                   g_diffuse, ambient g_ambience, specular g_specular; the depth buffer
//                   does the clipping.

// ---- matrices --------------------------------------------------------------------------------
float4x4 g_mWorldViewProjection;  // world x (view without its rotation) x projection
float4x4 g_mView;
float4x4 g_mWorld;
float4x4 g_mViewBill;
float4x4 g_mProj;

// ---- frame and draw ----------------------------------------------------------------------------
float4 g_texCoordScale = float4(1, 1, 1, 1);
float4 g_texCoordOfs = float4(0, 0, 0, 0);
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_time = 0;
float g_particleIndexOffset = 0;
float4 g_texPartSize = float4(1280, 720, 1.0 / 1280, 1.0 / 720);

// ---- per particle group ------------------------------------------------------------------------
float4 g_color = float4(1, 1, 1, 1);
float g_size = 0.1;
float4 g_aspect = float4(1, 1, 0, 0);
float g_depthClipMul = 0;
float g_diffuse = 1;
float g_specular = 0;
float g_ambience = 1;
float g_defHeight = 0;
float g_defBumpness = 0;

texture g_texDiffuse;
texture g_texHeight;
texture g_texPartPos;
texture g_texPartVel;
texture g_texPartCol;
texture g_tDepth;

sampler2D diffuseSampler : register(s0) = sampler_state
{
    Texture = <g_texDiffuse>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
};
sampler2D heightSampler : register(s1) = sampler_state
{
    Texture = <g_texHeight>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Clamp; AddressV = Clamp;
};
// Particle data: exact texels, never filtered.
sampler2D partPosSampler : register(s2) = sampler_state
{
    Texture = <g_texPartPos>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D partVelSampler : register(s3) = sampler_state
{
    Texture = <g_texPartVel>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D partColSampler : register(s4) = sampler_state
{
    Texture = <g_texPartCol>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D depthSampler : register(s5) = sampler_state
{
    Texture = <g_tDepth>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

#include "gbuffer_targets.h"

struct VS_PARTICLE
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
    float4 col : TEXCOORD1;
    float viewDepth : TEXCOORD2;
};

// Centre of particle k's texel. Integer arithmetic: a float division would misplace the
// last particle of a row once rows get long.
float2 ParticleUV(float quadIndex)
{
    uint k = (uint)(g_particleIndexOffset + quadIndex + 0.5);
    uint w = max((uint)(g_texPartSize.x + 0.5), 1u);
    return (float2(k % w, k / w) + 0.5) * g_texPartSize.zw;
}

VS_PARTICLE VS_Particle(float3 corner : POSITION)
{
    VS_PARTICLE o;
    float4 uv = float4(ParticleUV(corner.z), 0, 0);
    float4 p = tex2Dlod(partPosSampler, uv);
    float4 v = tex2Dlod(partVelSampler, uv);
    float4 c = tex2Dlod(partColSampler, uv);

    // Rotated into view space here; the translation comes with g_mWorldViewProjection.
    float3 viewPos = mul(p.xyz, (float3x3)g_mView);
    float2 axisX = float2(1, 0);
    float stretch = 1;
    if (g_aspect.z > 0)
    {
        float2 dir = mul(v.xyz, (float3x3)g_mView).xy;
        float speed = length(dir);
        if (speed > 1e-5)
        {
            axisX = dir / speed;
            stretch = 1 + speed * g_aspect.z;
        }
    }
    float2 axisY = float2(-axisX.y, axisX.x);
    float2 halfSize = g_size * g_aspect.xy;
    viewPos.xy += axisX * (corner.x * halfSize.x * stretch) + axisY * (corner.y * halfSize.y);

    o.pos = mul(float4(viewPos, 1), g_mWorldViewProjection);
    o.viewDepth = viewPos.z + g_mView._43;
    o.tex = float2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5) * g_texCoordScale.xy + g_texCoordOfs.xy;
    o.col = c * g_color;
    // A hidden particle collapses to a point behind the eye: nothing is rasterised.
    if (c.a <= 0)
        o.pos = float4(0, 0, -1, 1);
    return o;
}

float4 PS_Forward(VS_PARTICLE i, float2 vpos : VPOS) : COLOR0
{
    float4 c = tex2D(diffuseSampler, i.tex) * i.col;
    if (g_depthClipMul > 0)
    {
        float2 suv = (vpos + 0.5) / float2(g_windowWidth, g_windowHeight);
        float sceneDepth = tex2D(depthSampler, suv).r * kFarPlane;
        c.a *= saturate((sceneDepth - i.viewDepth) * g_depthClipMul);
    }
    return c;
}

GBUFFER_TARGETS PS_Deferred(VS_PARTICLE i, out float depthValue : DEPTH)
{
    float4 s = tex2D(diffuseSampler, i.tex);
    clip(s.a * i.col.a - 0.5);

    // Height and its slope over one sixteenth of the sprite.
    const float d = 1.0 / 16.0;
    float h = tex2D(heightSampler, i.tex).r;
    float hx = tex2D(heightSampler, i.tex + float2(d, 0)).r - tex2D(heightSampler, i.tex - float2(d, 0)).r;
    float hy = tex2D(heightSampler, i.tex + float2(0, d)).r - tex2D(heightSampler, i.tex - float2(0, d)).r;
    // Facing the eye (view -z); u runs along view +x, v along view -y.
    float3 n = normalize(float3(-hx * g_defBumpness, hy * g_defBumpness, -1));

    float z = max(i.viewDepth - h * g_defHeight, 1.0);
    // The lifted surface also moves in the depth buffer, so bumpy sprites intersect.
    depthValue = saturate(g_mProj._33 + g_mProj._43 / z);
    return PackGBuffer(z, n, 64.0, s.rgb * i.col.rgb * g_diffuse, 0.0, g_ambience, g_specular, 0.0);
}

technique Render
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Particle();
        PixelShader = compile ps_3_0 PS_Forward();
    }
}

technique RenderDeferred
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Particle();
        PixelShader = compile ps_3_0 PS_Deferred();
    }
}
