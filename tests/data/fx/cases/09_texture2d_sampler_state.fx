// A shader-model-4 texture object sampled through a Direct3D 9 sampler_state.
Texture2D Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
float4 PS(float2 uv : TEXCOORD0) : COLOR { return Tex.Sample(S, uv); }
technique T { pass P { PixelShader = compile ps_2_0 PS(); } }
