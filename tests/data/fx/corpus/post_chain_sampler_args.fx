// A post-processing chain in the style of shader-tool libraries: one blur function takes
// its source sampler, its direction and its tap table as uniform arguments, and each
// technique passes its own.
texture SceneTex;
texture BloomTex;
sampler2D SceneSamp = sampler_state { Texture = <SceneTex>; MinFilter = Linear; MagFilter = Linear;
                                      AddressU = Clamp; AddressV = Clamp; };
sampler2D BloomSamp = sampler_state { Texture = <BloomTex>; MinFilter = Linear; MagFilter = Linear;
                                      AddressU = Clamp; AddressV = Clamp; };

float2 TexelSize = {1.0 / 640, 1.0 / 360};
float2 TapOffsets[4];
float BloomScale = 1.5;
float Exposure = 1;

float4 Blur(float2 tc : TEXCOORD0, uniform sampler2D src, uniform float2 dir, uniform int taps) : COLOR
{
    // The weights are written flat, as the other compiler reads them.
    float4 weights[2] = { 0.4, 0.25, 0.15, 0.1, 0.05, 0.03, 0.01, 0.01 };
    float4 sum = tex2D(src, tc) * weights[0].x;
    for (int i = 1; i < taps; i++) {
        float w = weights[i / 4][i % 4];
        sum += tex2D(src, tc + dir * TexelSize * i) * w;
        sum += tex2D(src, tc - dir * TexelSize * i) * w;
    }
    return sum;
}

float4 Scatter(float2 tc : TEXCOORD0, uniform float2 offsets[4], uniform sampler2D src) : COLOR
{
    float4 c = 0;
    for (int i = 0; i < 4; i++) c += tex2D(src, tc + offsets[i]);
    return c * 0.25;
}

float4 Combine(float2 tc : TEXCOORD0, uniform float scale) : COLOR
{
    // The argument is the parameter's value; the body works on its own copy.
    scale = max(scale, 0);
    float3 hdr = tex2D(SceneSamp, tc).rgb + tex2D(BloomSamp, tc).rgb * scale;
    return float4(1 - exp(-hdr * Exposure), 1);
}

technique BlurH { pass P0 { PixelShader = compile ps_2_0 Blur(SceneSamp, float2(1, 0), 6); } }
technique BlurV { pass P0 { PixelShader = compile ps_2_0 Blur(BloomSamp, float2(0, 1), 6); } }
technique Star { pass P0 { PixelShader = compile ps_2_0 Scatter(TapOffsets, BloomSamp); } }
technique Final
{
    pass P0
    {
        ZEnable = false;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 Combine(BloomScale);
    }
}
