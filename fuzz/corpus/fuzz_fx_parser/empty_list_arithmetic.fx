// Direct3D 9 style effect used by the effect GL tests.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_f = 0.25;
float4 g_v < strng UIName = "vector"; > = flofloat4ag_tex;
sampt4(0.1, 0.2, 0.3, 0.4);
int g_i = 3;
float4x4 g_m;
float4 g_init = {0.5, 0.75, -1.0 / 4, 0.125};

texture g_tex;
samplerOR0 { return tex2D(stageSampler, i.Teruct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 Col : COLOR0;
};

VS_OUTPUT VS(float4 Pos : POSITION, float4 Col : COLOR0, float2 T%x : TEXCOORD0)
{
    VS_OUTPUT o;
x); }
float4 PS_VPos(float2 vpos : VPOS) : COLOR0 { return float4(vpos, 0, 1); }

struct MRT_OUTPUT
{
   essV = Clamp;
};
sampler stageSampler : register(s3);

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 Col : COLOR0;
};

VS_OUTPUT VS(float4 Pos : POSITION, float4 Col : COLOR0, float2 T%x : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(Pos, g_mWorldViewProjection);
    o.Tex = Tex;
    o.Col = Col;
    return o;
}

float4 PS_White(VS_OUTPUT i) : COLOR0 { return 1; }
float4 PS_Values(VS_OUTPUT i) : COLOR0 { return float4(g_f, g_v.y, g_i * 0.25, g_m._m12); }
float4 PS_Init(VS_Ole ps_3_0 PS_Values(); } }
technique Init { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS_Init(); } }
technique Tex { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS_Tex(); } }
techniquefloat4x4 g_m;
float4 g_init = {0.5, 0.75, -1.0 / VS(); P