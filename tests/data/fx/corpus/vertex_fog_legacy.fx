// Legacy vertex-fogged geometry: fixed-function fog states beside a vs_1_1 shader.
float4x4 matWorldViewProj;
float4x4 matWorldView;
float4 FogParams = {10, 200, 0, 0};
float4 MaterialColor = {0.7, 0.7, 0.7, 1};

struct VOut { float4 pos : POSITION; float4 col : COLOR0; float fog : FOG; };

VOut FogVS(float4 pos : POSITION)
{
    VOut o;
    o.pos = mul(pos, matWorldViewProj);
    float z = mul(pos, matWorldView).z;
    o.fog = saturate((FogParams.y - z) / (FogParams.y - FogParams.x));
    o.col = MaterialColor;
    return o;
}

technique Fogged
{
    pass P0
    {
        FogEnable = true;
        FogColor = 0x00808080;
        FogVertexMode = None;
        FogTableMode = None;
        VertexShader = compile vs_1_1 FogVS();
        PixelShader = NULL;
    }
}
