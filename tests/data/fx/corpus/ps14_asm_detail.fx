// Detail texturing with a ps_1_4 assembly shader and its ps_2_0 HLSL twin.
float4x4 WVP;
texture BaseTex;
texture DetailTex;
sampler BaseS = sampler_state { Texture = <BaseTex>; MinFilter = Linear; MagFilter = Linear; };
sampler DetailS = sampler_state { Texture = <DetailTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

struct VOut { float4 pos : POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };
VOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(pos, WVP);
    o.uv0 = uv;
    o.uv1 = uv * 8;
    return o;
}
float4 PS(VOut i) : COLOR { return tex2D(BaseS, i.uv0) * tex2D(DetailS, i.uv1) * 2; }

technique Detail20 { pass P0 { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Detail14
{
    pass P0
    {
        VertexShader = compile vs_1_1 VS();
        Sampler[0] = (BaseS);
        Sampler[1] = (DetailS);
        PixelShader = asm
        {
            ps_1_4
            texld r0, t0
            texld r1, t1
            mul_x2 r0, r0, r1
        };
    }
}
