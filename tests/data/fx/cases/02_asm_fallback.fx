// An HLSL technique next to an asm fallback technique.
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv); }
technique HLSL20 { pass P { PixelShader = compile ps_2_0 PS(); } }
technique Fallback11 { pass P { Sampler[0] = (S); PixelShader = asm { ps_1_1 tex t0 mov r0, t0 }; } }
