// Bright pass, separable blur and combine for a bloom post effect.
texture SceneTex;
texture BloomTex;
float2 PixelSize = {1.0 / 512, 1.0 / 512};
float BloomThreshold = 0.7;
float BloomIntensity = 1.3;
float BaseIntensity = 1.0;
static const int SAMPLE_COUNT = 7;
float2 SampleOffsets[SAMPLE_COUNT];
float SampleWeights[SAMPLE_COUNT];

sampler SceneSampler = sampler_state { Texture = <SceneTex>; AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; MipFilter = None; };
sampler BloomSampler = sampler_state { Texture = <BloomTex>; AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; MipFilter = None; };

void QuadVS(float4 pos : POSITION, float2 tc : TEXCOORD0, out float4 oPos : POSITION, out float2 oTc : TEXCOORD0)
{
    oPos = pos;
    oTc = tc + PixelSize * 0.5;
}

float4 BrightPassPS(float2 tc : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(SceneSampler, tc);
    return saturate((c - BloomThreshold) / (1 - BloomThreshold));
}

float4 BlurPS(float2 tc : TEXCOORD0) : COLOR0
{
    float4 c = 0;
    for (int i = 0; i < SAMPLE_COUNT; i++)
        c += tex2D(SceneSampler, tc + SampleOffsets[i]) * SampleWeights[i];
    return c;
}

float4 AdjustSaturation(float4 color, float saturation)
{
    float grey = dot(color, float3(0.3, 0.59, 0.11));
    return lerp(grey, color, saturation);
}

float4 CombinePS(float2 tc : TEXCOORD0) : COLOR0
{
    float4 bloom = tex2D(BloomSampler, tc) * BloomIntensity;
    float4 base = tex2D(SceneSampler, tc) * BaseIntensity;
    base *= (1 - saturate(bloom));
    return base + bloom;
}

technique BrightPass { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 BrightPassPS(); ZEnable = false; } }
technique Blur { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 BlurPS(); ZEnable = false; } }
technique Combine { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 CombinePS(); ZEnable = false; } }
