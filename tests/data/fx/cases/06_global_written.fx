// A shader writing a global: each invocation works on its own copy of the parameter.
float4 Ambient = {1, 1, 1, 1};
float Scale = 0.5;
void Darken() { Ambient.rgb *= Scale; }
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    Darken();
    Ambient.a = 0.25;
    return Ambient;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
