// Shared declarations of the "demo" style effect files: matrices, window size, G-buffer.
#ifndef COMMON_H
#define COMMON_H

// Gives effects a vertex stage that transforms a position and passes its texture coordinates
// through, plus a point-sampled, clamped diffuse texture.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mWorld : WORLD;
float g_windowWidth = 16;
float g_windowHeight = 16;

texture g_tDiffuse;
sampler2D diffuseSampler = sampler_state
{
    texture = <g_tDiffuse>;
    MINFILTER = POINT; MAGFILTER = POINT; MIPFILTER = NONE;
    ADDRESSU = CLAMP; ADDRESSV = CLAMP;
};

// With the default 16 by 16 window this is 0.03125 on both axes.
#define HALF_TEXEL float2(0.5 / g_windowWidth, 0.5 / g_windowHeight)

struct VS_PLANE
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
};

VS_PLANE VS_Plane(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_PLANE o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    return o;
}

#endif
