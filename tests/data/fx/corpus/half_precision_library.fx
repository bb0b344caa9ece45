// A small shader library with float and half versions of each helper.
float3 LightDir = {0, 0, -1};
float4 Albedo = {0.8, 0.6, 0.4, 1};
float3 safe_normalize(float3 v) { return v * rsqrt(max(dot(v, v), 1e-8)); }
half3 safe_normalize(half3 v) { return v * rsqrt(max(dot(v, v), 1e-4)); }
float lambert(float3 n, float3 l) { return saturate(dot(n, l)); }
half lambert(half3 n, half3 l) { return saturate(dot(n, l)); }
float3 Ambient = {0.1, 0.1, 0.1};

float4 PS(float3 n : TEXCOORD0) : COLOR
{
    half3 nh = safe_normalize((half3)n);
    Ambient *= 2;
    return float4(Albedo.rgb * lambert(nh, (half3)-LightDir) + Ambient, 1);
}

technique Lib { pass P0 { PixelShader = compile ps_2_0 PS(); } }
