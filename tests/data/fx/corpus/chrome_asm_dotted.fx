// A DirectX 8 era chrome material with its assembly written the way those tools wrote it:
// dotted versions, `;` comment banners, constants bound without a count, bracketed
// registers, a cube map read by a ps.1.1 `tex`, and a bump-reflection fallback.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4 EyePos : CAMERAPOSITION = {0, 0, -5, 1};
float4 Tint = {0.9, 0.9, 1.0, 1.0};

texture EnvMap < string type = "CUBE"; string name = "sky.dds"; >;
texture NormalMap;
samplerCUBE EnvSamp = sampler_state { Texture = <EnvMap>; MinFilter = Linear; MagFilter = Linear; };
sampler2D NormalSamp = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; };

technique ChromeAsm
{
    pass P0
    {
        VertexShaderConstant[0] = <WorldViewProj>;
        VertexShaderConstant[4] = <World>;
        VertexShaderConstant[8] = <EyePos>;
        VertexShaderConstant[9] = {2.0, 1.0, 0.0, 0.0};
        Sampler[0] = (EnvSamp);

        VertexShader = asm
        {
            ;------------------------------------------------------------
            ; c0-c3  world x view x projection
            ; c4-c7  world
            ; c8     eye position, c9 (2, 1, 0, 0)
            ;------------------------------------------------------------
            vs.1.1
            dcl_position v0
            dcl_normal v3
            m4x4 oPos, v0, c[0]
            m4x3 r0.xyz, v0, c4          ; world position
            m3x3 r1.xyz, v3, c4          ; world normal
            add r2.xyz, r0, -c[8]        ; eye to vertex
            dp3 r3.x, r1, r2
            mul r3.xyz, r1, r3.x
            mad oT0.xyz, -r3, c9.x, r2   ; reflected vector
            mov oD0, c9.y
        };
        PixelShader = asm
        {
            ps.1.1
            tex t0                       ; cube map lookup
            mul r0, t0, v0
        };
    }
}

technique BumpReflect
{
    pass P0
    {
        VertexShaderConstant4[0] = <WorldViewProj>;
        Sampler[0] = (NormalSamp);
        Sampler[3] = (EnvSamp);
        VertexShader = asm
        {
            vs_1_1
            dcl_position v0
            dcl_texcoord0 v7
            dcl_normal v3
            m4x4 oPos, v0, c0
            mov oT0.xy, v7
            mov oT1, v3
            mov oT2, v3
            mov oT3, v3
        };
        PixelShader = asm
        {
            ps_1_1
            tex t0                       // normal map
            texm3x3pad t1, t0_bx2
            texm3x3pad t2, t0_bx2
            texm3x3vspec t3, t0_bx2      // reflection in the eye vector of the w components
            mov r0, t3
        };
    }
}
