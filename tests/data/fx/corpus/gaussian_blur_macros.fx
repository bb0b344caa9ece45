// Gaussian blur written with macros and a static weight table.
#define KERNEL_RADIUS 4
#define TAPS (KERNEL_RADIUS * 2 + 1)
#define SAMPLE(o) tex2D(SrcSampler, uv + Direction * (o)) * Weights[(o) + KERNEL_RADIUS]

texture SrcTex;
float2 Direction = {0.002, 0};
sampler SrcSampler = sampler_state { Texture = <SrcTex>; MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; };
static const float Weights[TAPS] = { 0.016, 0.054, 0.122, 0.195, 0.226, 0.195, 0.122, 0.054, 0.016 };

float4 BlurPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = 0;
    [unroll] for (int i = -KERNEL_RADIUS; i <= KERNEL_RADIUS; ++i)
        c += SAMPLE(i);
    return c;
}

technique Blur
{
    pass P0
    {
        CullMode = None;
        ZEnable = False;
        PixelShader = compile ps_2_0 BlurPS();
    }
}
