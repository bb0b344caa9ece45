// PROFILE and COLOR_VALUE come from the host's define list.
float4 PS() : COLOR { return COLOR_VALUE; }
technique T { pass P { PixelShader = compile PROFILE PS(); } }
