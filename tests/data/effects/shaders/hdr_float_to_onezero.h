// A tone-mapping file with a typing mistake: the effect that loads it must draw nothing.
float g_luminosity = 1.0;
float4 PS_ToneMap(float2 tex : TEXCOORD0) : COLOR0 { return float4(tex, g_luminosity, undefined_name); }
technique Render { pass P0 { PixelShader = compile ps_3_0 PS_ToneMap(); } }
