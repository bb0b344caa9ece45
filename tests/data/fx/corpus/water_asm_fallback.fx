// Water with a ps_2_0 technique and a ps_1_1 assembly fallback.
float4x4 matWVP : WORLDVIEWPROJECTION;
float fTime : TIME;
float4 WaterColor = {0.1, 0.3, 0.5, 1.0};
texture NormalTex;
texture ReflectTex;
sampler NormalSampler = sampler_state { Texture = <NormalTex>; AddressU = Wrap; AddressV = Wrap; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler ReflectSampler = sampler_state { Texture = <ReflectTex>; AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };

struct VOut { float4 pos : POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; float4 col : COLOR0; };

VOut WaterVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(pos, matWVP);
    o.uv0 = uv * 4 + float2(fTime * 0.05, 0);
    o.uv1 = uv;
    o.col = WaterColor;
    return o;
}

float4 WaterPS(VOut i) : COLOR
{
    float3 n = tex2D(NormalSampler, i.uv0).xyz * 2 - 1;
    float4 refl = tex2D(ReflectSampler, i.uv1 + n.xy * 0.02);
    return lerp(i.col, refl, 0.5);
}

technique Water20
{
    pass P0
    {
        VertexShader = compile vs_2_0 WaterVS();
        PixelShader = compile ps_2_0 WaterPS();
    }
}

technique Water11
{
    pass P0
    {
        VertexShader = compile vs_1_1 WaterVS();
        Sampler[0] = (NormalSampler);
        Sampler[1] = (ReflectSampler);
        PixelShader = asm
        {
            ps_1_1
            tex t0
            tex t1
            lrp r0, c0, t1, v0
        };
        PixelShaderConstant1[0] = {0.5, 0.5, 0.5, 0.5};
    }
}
