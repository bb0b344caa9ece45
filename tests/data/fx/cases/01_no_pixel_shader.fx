// A pass without a pixel shader: the fixed-function pixel stage takes the vertex
// shader's colour (stage 0 modulates it with the texture, or passes it without one).
float4x4 WVP;
float4 Tint = {0.25, 0.5, 0.75, 1};
struct VOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(p, WVP);
    o.col = Tint;
    o.uv = uv;
    return o;
}
technique T
{
    pass P
    {
        CullMode = None;
        VertexShader = compile vs_2_0 VS();
    }
}
// Neither shader: the fixed-function pipeline draws with the pass's states.
technique Neither
{
    pass P
    {
        CullMode = None;
        ZEnable = false;
        TextureFactor = 0xFF336699;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        VertexShader = NULL;
        PixelShader = NULL;
    }
}
