// DirectX 8 style: an assembly vertex shader fed from constant states.
float4x4 mWVP;
float4 vDiffuse = {1, 0.5, 0.25, 1};
texture tDiffuse;
sampler sDiffuse = sampler_state { Texture = <tDiffuse>; MinFilter = Linear; MagFilter = Linear; };

technique Asm11
{
    pass P0
    {
        VertexShaderConstant4[0] = <mWVP>;
        VertexShaderConstant1[4] = <vDiffuse>;
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            dcl_normal v3
            dcl_texcoord0 v7
            m4x4 oPos, v0, c0
            mov oD0, c4
            mov oT0.xy, v7
        };
        Texture[0] = <tDiffuse>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        PixelShader = NULL;
    }
}
