// Radial blur towards a light position on screen (god rays).
texture OcclusionTex;
float2 LightScreenPos = {0.5, 0.3};
float Density = 0.9;
float Weight = 0.05;
float Decay = 0.97;
float Exposure = 0.3;
sampler OccS = sampler_state { Texture = <OcclusionTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

#define NUM_SAMPLES 32

float4 RaysPS(float2 uv : TEXCOORD0) : COLOR0
{
    float2 delta = (uv - LightScreenPos) * (1.0 / NUM_SAMPLES) * Density;
    float3 color = tex2D(OccS, uv).rgb;
    float illum = 1.0;
    for (int i = 0; i < NUM_SAMPLES; i++)
    {
        uv -= delta;
        color += tex2Dlod(OccS, float4(uv, 0, 0)).rgb * illum * Weight;
        illum *= Decay;
    }
    return float4(color * Exposure, 1);
}

technique RenderGodRays { pass P0 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; PixelShader = compile ps_3_0 RaysPS(); } }
