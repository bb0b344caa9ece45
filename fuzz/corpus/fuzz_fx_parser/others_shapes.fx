struct L { float3 d; float p; };
static L Ls[2] = { { 0, 0, 1, 2 }, { 0, 1, 0, 3 } };
float4x4 A; float4x4 B; float t; float Gain;
texture Tx; sampler2D S = sampler_state { Texture = <Tx>; MaxAnisotropy = 4; };
float3 Sc(float3 v, uniform float3 k) { return v * k; }
float4 P(float2 tc : TEXCOORD0, uniform sampler2D s, uniform float w) : COLOR
{ float4 acc[2] = { 1, 0, 0, 1, 0, 1, 0, 1 }; float2 lo, hi; float4(lo, hi) = acc[0]; w = w * 2;
  float4x4 m = lerp(A, B, t); return tex2D(s, tc) * w + float4(Sc(m._m30_m31_m32, Gain), Ls[1].p) + float4(lo, hi); }
technique H { pass P0 { BlendFactor = 0x80808080; FogEnable = true; FogTableMode = Linear;
  PixelShader = compile ps_2_0 P(S, 0.5); } }
technique Asm { pass P0 { VertexShaderConstant[0] = <A>; VertexShaderConstant[4] = <B>;
  VertexShader = asm { ; header
    vs.1.1
    dcl_position v0
    mov a0.x, v0.x
    m4x4 oPos, v0, c[0]
    mov oD0, c[a0.x + 4] };
  PixelShader = asm { ps_3_0
    defi i0, 3, 0, 1, 0
    defb b0, true
    dcl_color0 v0
    mov r0, v0
    loop aL, i0
      break_gt r0.x, v0.x
      add r0, r0, c[aL]
    endloop
    if b0
      callnz l1, b0
    endif
    mov oC0, r0
    ret
    label l1
    mul r0, r0, r0
    ret }; } }
technique Tex { pass P0 { BumpEnvMat00[1] = 0.5; PixelShader = asm { ps_1_1
    tex t0
    texbem t1, t0
    texm3x2pad t2, t0
    texm3x2tex t3, t0
    mov r0, t1 }; } }
