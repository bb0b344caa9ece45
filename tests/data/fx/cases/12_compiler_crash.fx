// The HLSL compiler library crashes (segmentation fault) on a function-local static
// initialised by calling a function that another function shares.
float3 KeyColor = {0, 1, 0};
float chan(float3 v) { return v.y; }
float3 f(float3 c) { return chan(c).xxx; }
float3 g(float3 c) { return chan(c).xxx; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { static float3 KH = f(KeyColor); return float4(KH * 0.5, g(KeyColor).x); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
