// half and float overloads of one function collide once half is float; constructors and
// casts on the left of an assignment write that many components of the variable.
float3 my_normalize(float3 v) { return normalize(v); }
half3 my_normalize(half3 v) { return normalize(v); }
half my_scale(half x);
float my_scale(float x) { return x * 0.5; }
half my_scale(half x) { return x * 0.5; }
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    half3 n = my_normalize(half3(0, 3, 4));
    float4 c = 1;
    float3(c.xyz) = float3(my_normalize(float3(0, 0, 2)).z * 0.25, n.y, n.z);
    float2 w = 0;
    (float)w = my_scale(0.5);
    c.a = w.x;
    return c;
}
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
