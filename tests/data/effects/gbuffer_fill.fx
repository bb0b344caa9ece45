// Fills the four G-buffer targets with one surface: a wall facing the eye at view depth
// g_depth, grey albedo, no ambient, no specular.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_depth = 10;

struct VS_OUTPUT
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    return o;
}

struct PS_OUTPUT
{
    float4 depth : COLOR0;
    float4 normal : COLOR1;
    float4 diffuse : COLOR2;
    float4 ambspec : COLOR3;
};

PS_OUTPUT PS(VS_OUTPUT i)
{
    PS_OUTPUT o;
    o.depth = float4(g_depth / 10000.0, 0, 0, 0);
    o.normal = float4(0.5, 0.5, 0.0, 0.1);
    o.diffuse = float4(0.5, 0.5, 0.5, 0);
    o.ambspec = float4(0, 0, 0, 0);
    return o;
}

technique Fill { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
