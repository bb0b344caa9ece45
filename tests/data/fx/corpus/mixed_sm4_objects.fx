// Shader-model-4 texture objects next to Direct3D 9 sampler_state blocks.
Texture2D DiffuseMap;
Texture2D DetailMap;
sampler DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
SamplerState DetailSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; AddressV = Wrap; };

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return DiffuseMap.Sample(DiffuseSampler, uv) * DetailMap.Sample(DetailSampler, uv * 4);
}

technique Mixed { pass P0 { PixelShader = compile ps_3_0 PS(); } }
