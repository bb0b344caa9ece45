// Fur from shells: one pass per shell, shell index as a literal argument.
float4x4 WorldViewProj;
float FurLength = 0.1;
float4 FurColor = {0.6, 0.4, 0.2, 1};
texture FurTex;
sampler FurSampler = sampler_state { Texture = <FurTex>; MinFilter = Point; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

struct FurOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float layer : TEXCOORD1; };

FurOut FurVS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0, uniform float layer)
{
    FurOut o;
    o.pos = mul(float4(pos.xyz + n * FurLength * layer, 1), WorldViewProj);
    o.uv = uv * 8;
    o.layer = layer;
    return o;
}

float4 FurPS(FurOut i) : COLOR
{
    float4 f = tex2D(FurSampler, i.uv);
    return float4(FurColor.rgb * (0.5 + 0.5 * i.layer), f.a * (1 - i.layer));
}

technique Fur
{
    pass Shell0 { VertexShader = compile vs_2_0 FurVS(0.0); PixelShader = compile ps_2_0 FurPS(); }
    pass Shell1 { AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; VertexShader = compile vs_2_0 FurVS(0.25); PixelShader = compile ps_2_0 FurPS(); }
    pass Shell2 { VertexShader = compile vs_2_0 FurVS(0.5); PixelShader = compile ps_2_0 FurPS(); }
    pass Shell3 { VertexShader = compile vs_2_0 FurVS(0.75); PixelShader = compile ps_2_0 FurPS(); }
}
