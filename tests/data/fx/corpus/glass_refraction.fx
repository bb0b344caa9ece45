// Glass: refraction of a screen texture, reflection from a cube map, Fresnel blend.
float4x4 WorldViewProj;
float4x4 World;
float3 CameraPos;
float RefractionIndex = 1.05;
texture SceneTex;
textureCUBE EnvTex;
sampler SceneSampler = sampler_state { Texture = <SceneTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
samplerCUBE EnvSampler = sampler_state { Texture = <EnvTex>; MinFilter = Linear; MagFilter = Linear; };

struct GOut { float4 pos : POSITION; float4 proj : TEXCOORD0; float3 n : TEXCOORD1; float3 v : TEXCOORD2; };

GOut GlassVS(float4 pos : POSITION, float3 n : NORMAL)
{
    GOut o;
    o.pos = mul(pos, WorldViewProj);
    o.proj = o.pos;
    o.n = mul(n, (float3x3)World);
    o.v = mul(pos, World).xyz - CameraPos;
    return o;
}

float4 GlassPS(GOut i) : COLOR
{
    float3 n = normalize(i.n), v = normalize(i.v);
    float2 screen = i.proj.xy / i.proj.w * float2(0.5, -0.5) + 0.5;
    float3 r = refract(v, n, 1 / RefractionIndex);
    float4 refr = tex2D(SceneSampler, screen + r.xy * 0.05);
    float4 refl = texCUBE(EnvSampler, reflect(v, n));
    float f = pow(1 - saturate(dot(-v, n)), 4);
    return lerp(refr, refl, f);
}

technique Glass { pass P0 { VertexShader = compile vs_3_0 GlassVS(); PixelShader = compile ps_3_0 GlassPS(); } }
