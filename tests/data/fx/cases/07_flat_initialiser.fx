// Aggregates initialised from flat lists of scalars.
static const float4 Tab[2] = { 1, 0, 0, 1,  0, 0.5, 0, 1 };
static const float2x2 M = { 0.25, 0, 0, 0.75 };
float3 Pal[2] = { 0.5, 0.25, 0,  0, 0, 1 };
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float2 d = mul(float2(1, 1), M);
    return float4(Tab[1].g + Pal[0].g, d.x, d.y + Pal[1].b * 0, Tab[0].a);
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
