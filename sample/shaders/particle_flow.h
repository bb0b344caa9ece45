// particle_flow.h: the sample's particle simulation, one step per frame.
//
// The pixsim entry draws into three double-buffered A32B32G32R32F targets and reads the
// state of the previous frame from their "_prev" twins (one texel per particle):
//   COLOR0 / g_tPos  xyz: world position, w: remaining life in seconds
//   COLOR1 / g_tVel  xyz: world velocity, w: 0
//   COLOR2           rgba: colour for the sprites (alpha fades in and out with the life)
// Particles follow the Aizawa attractor around g_flowCentre (scaled by g_flowCentre.w) and
// are reborn at a random point of its bounding box when their life runs out; a texel whose
// life is 0 (a fresh, black target) is born in the first frame, with a random life so that
// births stay spread out. Rows from g_flowRows.x on are not touched (the plane stops above
// them).

float4x4 g_mWorldViewProjection;
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_time = 0;
float g_timeStep = 0;

float4 g_flowCentre = float4(0, 3, 0, 1.5);   // xyz: centre, w: world units per attractor unit
float4 g_flowRows = float4(64, 0, 0, 0);      // x: rows of particles that are alive
float4 g_flowLife = float4(6, 3, 0, 0);       // x: shortest life, y: random extra (seconds)
float4 g_stateSize = float4(0, 0, 0, 0);      // xy: texels of the state targets; 0: the window's

texture g_tPos;
texture g_tVel;

sampler2D posSampler : register(s0) = sampler_state
{
    Texture = <g_tPos>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D velSampler : register(s1) = sampler_state
{
    Texture = <g_tVel>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

#include "fullscreen_plane.h"

struct PS_STATE
{
    float4 pos : COLOR0;
    float4 vel : COLOR1;
    float4 col : COLOR2;
};

// The plane, cut down to the live rows at the top of the targets: the rows below are never
// touched, so they are not rasterised either (the pixel stage's clip stays as the exact edge).
VS_OUTPUT VS_LiveRows(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o = VS_Plane(pos, tex);
    float rows = g_stateSize.y > 0 ? g_stateSize.y : g_windowHeight;
    float live = saturate(ceil(max(g_flowRows.x, 0.0)) / max(rows, 1.0));
    o.pos.y = o.pos.w - (o.pos.w - o.pos.y) * live;
    o.tex = float2(tex.x, tex.y * live);
    return o;
}

// Three decorrelated numbers in 0..1 from a texel and a seed.
float3 Hash3(float2 p, float seed)
{
    float3 q = frac(float3(p.xyx) * float3(0.1031, 0.1030, 0.0973) + seed * 0.6180339);
    q += dot(q, q.yzx + 33.33);
    return frac((q.xxy + q.yzz) * q.zyx);
}

// The Aizawa attractor's velocity at p (attractor units).
float3 Flow(float3 p)
{
    const float a = 0.95, b = 0.7, c = 0.6, d = 3.5, e = 0.25, f = 0.1;
    float3 v;
    v.x = (p.z - b) * p.x - d * p.y;
    v.y = d * p.x + (p.z - b) * p.y;
    v.z = c + a * p.z - p.z * p.z * p.z / 3.0 - (p.x * p.x + p.y * p.y) * (1 + e * p.z) + f * p.z * p.x * p.x * p.x;
    return v;
}

// World (y up) to attractor space (its z axis up) and back.
float3 ToFlow(float3 w) { return float3(w.x - g_flowCentre.x, w.z - g_flowCentre.z, w.y - g_flowCentre.y) / g_flowCentre.w; }
float3 ToWorld(float3 f) { return float3(f.x, f.z, f.y) * g_flowCentre.w + g_flowCentre.xyz; }

PS_STATE PS_Step(VS_OUTPUT i, float2 vpos : VPOS)
{
    PS_STATE o;
    // Rows nobody draws are left as they are: no reads, no writes.
    clip(g_flowRows.x - 0.5 - vpos.y);
    float2 texels = g_stateSize.x > 0 ? g_stateSize.xy : float2(g_windowWidth, g_windowHeight);
    float2 uv = (vpos + 0.5) / texels;
    float4 p = tex2D(posSampler, uv);
    float4 v = tex2D(velSampler, uv);

    float life = p.w - g_timeStep;
    if (p.w <= 0 || life <= 0)
    {
        float3 r = Hash3(vpos, floor(g_time * 7.0) + 1.0);
        float3 born = float3(r.x * 3 - 1.5, r.y * 3 - 1.5, r.z * 2 - 0.5);
        p.xyz = ToWorld(born);
        v.xyz = float3(0, 0, 0);
        // A fresh target: lives spread over the whole range, so the births never come in waves.
        life = p.w <= 0 ? g_flowLife.x * r.x + g_flowLife.y * r.y : g_flowLife.x + g_flowLife.y * r.z;
    }
    else
    {
        // Four Euler sub-steps keep the orbit stable up to the longest step of 0.2 s.
        float3 f = ToFlow(p.xyz);
        float h = g_timeStep * 0.25 * 1.2;
        for (int k = 0; k < 4; ++k)
            f += Flow(f) * h;
        float3 w = ToWorld(f);
        v.xyz = abs(g_timeStep) > 1e-6 ? (w - p.xyz) / g_timeStep : v.xyz;
        p.xyz = w;
    }
    o.pos = float4(p.xyz, life);
    o.vel = float4(v.xyz, 0);

    // Slow particles glow violet, fast ones orange-white; fade in after birth, out before death.
    float speed = saturate(length(v.xyz) / (8.0 * g_flowCentre.w));
    float3 cold = float3(0.25, 0.35, 1.6);
    float3 hot = float3(2.4, 1.1, 0.35);
    float fade = saturate(life * 1.5) * saturate((g_flowLife.x + g_flowLife.y - life) * 2.0);
    o.col = float4(lerp(cold, hot, speed * speed), fade);
    return o;
}

technique Render
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_LiveRows();
        PixelShader = compile ps_3_0 PS_Step();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
    }
}
