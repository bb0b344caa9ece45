// Greyscale conversion: an assembly ps_2_0 shader with def constants.
texture Src;
sampler SrcS : register(s0) = sampler_state { Texture = <Src>; MinFilter = Point; MagFilter = Point; };

PixelShader GreyAsm = asm
{
    ps_2_0
    def c0, 0.299, 0.587, 0.114, 1.0
    dcl t0.xy
    dcl_2d s0
    texld r0, t0, s0
    dp3 r1, r0, c0
    mov r1.w, r0.w
    mov oC0, r1
};

technique Grey { pass P0 { PixelShader = (GreyAsm); } }
