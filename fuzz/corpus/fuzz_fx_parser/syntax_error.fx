float4x4 g_mWorldViewProjection;

float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mWorldViewProjection); }

float4 PS() : COLOR0
{
    return float4(1, 0, 0, 1) +* 2;
}

technique Render { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
