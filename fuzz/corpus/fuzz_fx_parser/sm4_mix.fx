technique T { pass P { VertexShader = compile vs_3_0 VS(1, {2,3}); SetPixelShader(CompileShader(ps_4_0, PS())); ColorWriteEnable = 0x0F; } }
SamplerState s { Filter = MIN_MAG_MIP_LINEAR; };
Texture2D<float4> t : register(t2);
float a[2] = {1, -2.5e1};
#line 9 "x.h"
sampler2D q = sampler_state { Texture = (tx); };
