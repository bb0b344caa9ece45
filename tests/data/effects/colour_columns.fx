// Eight columns of known grey scene colours (linear light), for the tone-mapping tests;
// g_tint scales the colour per channel.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4 g_tint = float4(1, 1, 1, 1);
static const float kValues[8] = { 0.0, 0.01, 0.05, 0.18, 0.5, 1.0, 4.0, 16.0 };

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

float4 PS(VS_OUTPUT i) : COLOR0
{
    int column = min((int)(i.tex.x * 8.0 + 0.01), 7);
    return float4(kValues[column] * g_tint.rgb, 1);
}

technique Columns { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
