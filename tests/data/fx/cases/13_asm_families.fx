// Assembly shaders of every version family next to their HLSL twin: all draw the
// texture times the tint.
float4x4 WVP;
float4 Tint = {0.25, 0.5, 0.75, 1};
float4 Scale : register(c6) = {1, 1, 1, 1};
texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; MipFilter = None; };

struct VOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(p, WVP);
    o.col = Tint;
    o.uv = uv;
    return o;
}
float4 PS(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv) * col; }

technique HLSL { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }

technique VS11
{
    pass P
    {
        VertexShaderConstant4[0] = <WVP>;
        VertexShaderConstant1[4] = <Tint>;
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            dcl_texcoord0 v1
            m4x4 oPos, v0, c0
            mul oD0, c4, c6
            mov oT0, v1
        };
        PixelShader = compile ps_2_0 PS();
    }
}
technique VS20
{
    pass P
    {
        VertexShaderConstant4[0] = <WVP>;
        VertexShaderConstant1[4] = <Tint>;
        VertexShader = asm
        {
            vs_2_0
            def c5, 0.5, 2, 0, 0
            dcl_position v0
            dcl_texcoord0 v1
            dp4 oPos.x, v0, c0
            dp4 oPos.y, v0, c1
            dp4 oPos.z, v0, c2
            dp4 oPos.w, v0, c3
            mul r0, c4, c5.x
            mul oD0, r0, c5.y
            mov oT0.xy, v1
        };
        PixelShader = compile ps_2_0 PS();
    }
}
technique VS30
{
    pass P
    {
        VertexShaderConstant4[0] = <WVP>;
        VertexShaderConstant1[4] = <Tint>;
        VertexShader = asm
        {
            vs_3_0
            dcl_position v0
            dcl_texcoord0 v1
            dcl_position o0
            dcl_color0 o1
            dcl_texcoord0 o2
            m4x4 o0, v0, c0
            mov o1, c4
            mov o2, v1
        };
        PixelShader = compile ps_3_0 PS();
    }
}
technique PS11
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        Sampler[0] = (S);
        PixelShader = asm
        {
            ps_1_1
            tex t0
            mul r0, t0, v0
        };
    }
}
technique PS14
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        Sampler[0] = (S);
        PixelShader = asm
        {
            ps_1_4
            texld r0, t0
            mul r0, r0, v0
        };
    }
}
technique PS20
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = asm
        {
            ps_2_0
            dcl v0
            dcl t0.xy
            dcl_2d s0
            texld r0, t0, s0
            mul r0, r0, v0
            mov oC0, r0
        };
    }
}
technique PS30
{
    pass P
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = asm
        {
            ps_3_0
            dcl_color0 v0
            dcl_texcoord0 v1.xy
            dcl_2d s0
            texld r0, v1, s0
            mul_sat oC0, r0, v0
        };
    }
}
// Flow control: rep of an integer constant adds the colour twice more (three times it).
technique Loop
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = asm
        {
            ps_3_0
            defi i0, 2, 0, 0, 0
            dcl_color0 v0
            mov r0, v0
            rep i0
            add r0, r0, v0
            endrep
            mov oC0, r0
        };
    }
}
// Sampler[1] names the sampler of stage 1; stage 2 has no effect sampler and reads the
// texture the device has there.
technique StageMapping
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        Sampler[1] = (S);
        PixelShader = asm
        {
            ps_1_1
            tex t1
            tex t2
            mul r0, t1, v0
            mul r0, r0, t2
        };
    }
}
// Predicates: p0.x is set where red > 0.1 (always), p0.y where green > 0.9 (never); the
// predicated add doubles red only, breakp leaves the rep after one round.
technique Predicate
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = asm
        {
            ps_3_0
            def c0, 0.1, 0.9, 0, 0
            defi i0, 4, 0, 0, 0
            dcl_color0 v0
            mov r0, v0
            setp_gt p0.xy, v0.xy, c0.xy
            rep i0
                (p0.xyxx) add r0.xy, r0, v0
                breakp p0.x
            endrep
            mov oC0, r0
        };
    }
}
// A texture-kill of a pixel shader 3 with a predicate has no translation: this technique is
// refused when chosen, the others load.
technique Unsupported
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = asm
        {
            ps_3_0
            dcl_color0 v0
            (p0) texkill v0
            mov oC0, v0
        };
    }
}
// The tint read through the address register: c[a0.x + 4] with a0.x = 1 is c5.
technique Relative
{
    pass P
    {
        VertexShaderConstant4[0] = <WVP>;
        VertexShaderConstant1[5] = <Tint>;
        VertexShader = asm
        {
            vs_2_0
            def c4, 1, 0, 0, 0
            dcl_position v0
            dcl_texcoord0 v1
            m4x4 oPos, v0, c0
            mova a0.x, c4.x
            mov oD0, c[a0.x + 4]
            mov oT0.xy, v1
        };
        PixelShader = compile ps_2_0 PS();
    }
}
// loop with aL = 1, 2, 3, 4 and a break once aL passes 2.5: the colour is added twice
// (three times it); then a subroutine halves it.
technique Branches
{
    pass P
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = asm
        {
            ps_3_0
            defi i0, 4, 1, 1, 0
            defb b0, true
            def c0, 2.5, 0, 0, 0
            def c1, 0.5, 0.5, 0.5, 0.5
            dcl_color0 v0
            mov r0, v0
            loop aL, i0
                mov r2, aL
                break_gt r2.x, c0.x
                add r0, r0, v0
            endloop
            if b0
                call l0
            else
                mov r0, c0.y
            endif
            mov oC0, r0
            ret
        label l0
            mul r0, r0, c1
            ret
        };
    }
}
