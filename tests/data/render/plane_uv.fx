// Shows the plane's texture coordinates as red and green.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

VS_OUTPUT VS(float4 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(Pos, g_mWorldViewProjection);
    o.Tex = Tex;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR0 { return float4(i.Tex.x, i.Tex.y, 0, 1); }

technique RenderUV
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
        CullMode = CCW;
        ZEnable = false;
    }
}
