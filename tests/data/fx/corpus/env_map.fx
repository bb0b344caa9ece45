// Reflective environment mapping with a cube texture and Fresnel term.
float4x4 matWVP;
float4x4 matWorld;
float3 eyePos;
float fresnelBias = 0.1;
float fresnelScale = 1.0;
float fresnelPower = 3.0;
textureCUBE envMap;
samplerCUBE envSampler = sampler_state { Texture = <envMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

struct VS_OUTPUT { float4 pos : POSITION; float3 R : TEXCOORD0; float fresnel : COLOR0; };

VS_OUTPUT vs_main(float4 pos : POSITION, float3 normal : NORMAL)
{
    VS_OUTPUT o;
    o.pos = mul(pos, matWVP);
    float3 wPos = mul(pos, matWorld).xyz;
    float3 N = normalize(mul(normal, (float3x3)matWorld));
    float3 I = normalize(wPos - eyePos);
    o.R = reflect(I, N);
    o.fresnel = fresnelBias + fresnelScale * pow(1 + dot(I, N), fresnelPower);
    return o;
}

float4 ps_main(float3 R : TEXCOORD0, float fresnel : COLOR0) : COLOR
{
    return texCUBE(envSampler, R) * fresnel;
}

technique Reflect
{
    pass p0
    {
        VertexShader = compile vs_2_0 vs_main();
        PixelShader = compile ps_2_0 ps_main();
    }
}
