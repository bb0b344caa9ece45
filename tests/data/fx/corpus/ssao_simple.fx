// Screen-space ambient occlusion from a depth target, sample kernel in a static table.
texture DepthTex;
texture NoiseTex;
float2 ScreenSize = {1280, 720};
float Radius = 0.02;
float Strength = 1.5;
sampler DepthS = sampler_state { Texture = <DepthTex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler NoiseS = sampler_state { Texture = <NoiseTex>; MinFilter = Point; MagFilter = Point; AddressU = Wrap; AddressV = Wrap; };
static const float2 Kernel[8] = {
    float2(1, 0), float2(-1, 0), float2(0, 1), float2(0, -1),
    float2(0.7, 0.7), float2(-0.7, 0.7), float2(0.7, -0.7), float2(-0.7, -0.7)
};

float4 SSAOPS(float2 uv : TEXCOORD0, float2 vpos : VPOS) : COLOR
{
    float d = tex2D(DepthS, uv).r;
    float2 rnd = tex2D(NoiseS, vpos / 4).xy * 2 - 1;
    float occ = 0;
    for (int i = 0; i < 8; i++)
    {
        float2 o = reflect(Kernel[i], rnd) * Radius;
        float s = tex2D(DepthS, uv + o).r;
        occ += saturate((d - s) * 50) / (1 + abs(d - s) * 100);
    }
    return 1 - occ / 8 * Strength;
}

technique SSAO { pass P0 { PixelShader = compile ps_3_0 SSAOPS(); } }
