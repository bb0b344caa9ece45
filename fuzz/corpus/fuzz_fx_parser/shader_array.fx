// Shader arrays chosen by a parameter when the pass begins.
int CurNumBones = 1;
float4 PS(uniform int n) : COLOR { return float4(n * 0.25, 0, 0, 1); }
float4 VS(float4 p : POSITION, uniform int n) : POSITION { return p; }
VertexShader vsArray[2] = { compile vs_2_0 VS(1), compile vs_2_0 VS(2) };
PixelShader psArray[3] = { compile ps_2_0 PS(1), compile ps_2_0 PS(2), compile ps_2_0 PS(3) };
technique T
{
    pass P
    {
        VertexShader = (vsArray[CurNumBones]);
        PixelShader = (psArray[CurNumBones]);
    }
}
