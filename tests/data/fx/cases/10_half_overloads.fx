// half and float overloads of one function collide once half is float.
float3 my_normalize(float3 v) { return normalize(v); }
half3 my_normalize(half3 v) { return normalize(v); }
half my_scale(half x);
float my_scale(float x) { return x * 0.5; }
half my_scale(half x) { return x * 0.5; }
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    half3 n = my_normalize(half3(0, 3, 4));
    return float4(my_normalize(float3(0, 0, 2)).z * 0.25, n.y, n.z, my_scale(0.5));
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
