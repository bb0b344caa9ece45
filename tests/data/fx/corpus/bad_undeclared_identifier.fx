// corpus: invalid
// Uses a variable nobody declared.
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(NoSuchSampler, uv) * Tint; }
technique T { pass P0 { PixelShader = compile ps_2_0 PS(); } }
