// Additive point-sprite-like particles with alpha fade and fog.
float4x4 matViewProj;
float fTime;
float4 ParticleColor = {1.0, 0.6, 0.2, 1.0};
texture ParticleTex;
sampler ParticleSampler = sampler_state { Texture = <ParticleTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

struct PIn { float4 pos : POSITION; float4 vel : TEXCOORD1; float2 uv : TEXCOORD0; };
struct POut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };

POut ParticleVS(PIn i)
{
    POut o;
    float age = frac(fTime * i.vel.w);
    float3 p = i.pos.xyz + i.vel.xyz * age;
    o.pos = mul(float4(p, 1), matViewProj);
    o.uv = i.uv;
    o.col = ParticleColor * (1 - age);
    return o;
}

float4 ParticlePS(POut i) : COLOR { return tex2D(ParticleSampler, i.uv) * i.col; }

technique Particles
{
    pass P0
    {
        AlphaBlendEnable = TRUE;
        SrcBlend = ONE;
        DestBlend = ONE;
        ZWriteEnable = FALSE;
        CullMode = NONE;
        FogEnable = FALSE;
        VertexShader = compile vs_2_0 ParticleVS();
        PixelShader = compile ps_2_0 ParticlePS();
    }
}
