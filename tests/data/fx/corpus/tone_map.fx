// Reinhard tone mapping with a luminance texture.
texture HDRTexture;
texture LumTexture;
float Exposure = 0.18;
float WhiteSquared = 4.0;
sampler HDRSampler = sampler_state { Texture = (HDRTexture); MinFilter = Point; MagFilter = Point; };
sampler LumSampler = sampler_state { Texture = (LumTexture); MinFilter = Point; MagFilter = Point; };
static const half3 LUM_CONVERT = half3(0.299h, 0.587h, 0.114h);

half4 ToneMapPS(float2 uv : TEXCOORD0) : COLOR
{
    half4 hdr = tex2D(HDRSampler, uv);
    half avgLum = tex2D(LumSampler, float2(0.5, 0.5)).r;
    half lum = dot(hdr.rgb, LUM_CONVERT);
    half scaled = Exposure * lum / (avgLum + 0.001h);
    half mapped = scaled * (1 + scaled / WhiteSquared) / (1 + scaled);
    return half4(hdr.rgb * (mapped / max(lum, 0.0001h)), 1);
}

technique ToneMap
{
    pass P0
    {
        ZEnable = FALSE;
        ZWriteEnable = FALSE;
        AlphaBlendEnable = FALSE;
        PixelShader = compile ps_2_0 ToneMapPS();
    }
}
