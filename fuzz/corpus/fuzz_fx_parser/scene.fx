// An effect file written the way the demo's post and scene shaders are written.
#include "include/common.h"
#include "include/common.h"   // guarded: a second include is harmless

/* Weights of a four-tap filter, set as one array. */
float4 g_weights[4] = { {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1} };
static const float2 kTaps[4] = { float2(0, 0), float2(1, 0), float2(0, 1), float2(1, 1) };
static const float kBias = 0.0;
float g_select = 0;
float g_scalars[3] = {0, 0, 0};
half4 g_tint = half4(1, 1, 1, 1);

texture g_tNoise;
sampler2D noiseSampler = sampler_state
{
    Texture = (g_tNoise);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap;
};

struct VS_FETCH
{
    float4 pos : POSITION;
    float4 col : TEXCOORD1;
    float2 tex : TEXCOORD0;
};

// Vertex texture fetch: the colour comes from the noise texture at the vertex's uv.
VS_FETCH VS_Fetch(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_FETCH o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    o.col = tex2Dlod(noiseSampler, float4(0.25, 0.5, 0, 0));
    return o;
}

float4 PS_Fetch(VS_FETCH i) : COLOR0 { return i.col * g_tint; }

// Projective lookup: (u w, v w, 0, w) samples where (u, v) does.
float4 PS_Proj(VS_PLANE i) : COLOR0
{
    const float w = 4.0;
    return tex2Dproj(diffuseSampler, float4(i.tex * w, 0, w));
}

float4 PS_Face(VS_PLANE i, float face : VFACE) : COLOR0
{
    return face > 0 ? float4(1, 0, 0, 1) : float4(0, 1, 0, 1);
}

float4 PS_Weights(VS_PLANE i) : COLOR0
{
    float4 sum = 0;
    [unroll] for (int k = 0; k < 4; k++)
        sum += g_weights[k] * (kTaps[k].x + kTaps[k].y + kBias);
    return sum * 0.25 + (float)g_select + g_scalars[2];
}

float4 PS_Depth(VS_PLANE i, out float depth : DEPTH) : COLOR0
{
    depth = 0.25;
    return tex2D(diffuseSampler, i.tex + HALF_TEXEL * 0);
}

// Read by a pass without a vertex shader: the fixed-function colour and texture coordinates.
float4 PS_Fixed(float4 c : COLOR0, float2 t : TEXCOORD0) : COLOR0
{
    return float4(c.r, t.x > 0.5 ? 1 : 0.25, t.y > 0.5 ? 1 : 0.25, 1);
}

technique RenderFetch
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Fetch();
        PixelShader = compile ps_3_0 PS_Fetch();
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
    }
}

technique RenderProj { pass P0 { VertexShader = compile vs_3_0 VS_Plane(); PixelShader = compile ps_3_0 PS_Proj(); } }
technique RenderFace { pass P0 { CullMode = None; VertexShader = compile vs_3_0 VS_Plane(); PixelShader = compile ps_3_0 PS_Face(); } }
technique RenderWeights { pass P0 { VertexShader = compile vs_3_0 VS_Plane(); PixelShader = compile ps_3_0 PS_Weights(); } }
technique RenderDepth
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Depth();
        ZEnable = true; ZWriteEnable = true; ZFunc = Always;
    }
}
technique RenderFixed { pass P0 { PixelShader = compile ps_3_0 PS_Fixed(); } }
