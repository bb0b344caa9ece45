// Colour grading through a 3D lookup texture.
texture Source;
texture3D Lut;
float LutSize = 16;
sampler SourceSampler = sampler_state { Texture = <Source>; MinFilter = Point; MagFilter = Point; };
sampler LutSampler = sampler_state { Texture = <Lut>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };

float4 GradePS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(SourceSampler, uv);
    float3 coord = c.rgb * ((LutSize - 1) / LutSize) + 0.5 / LutSize;
    return float4(tex3D(LutSampler, coord).rgb, c.a);
}

technique Grade { pass P0 { PixelShader = compile ps_2_0 GradePS(); } }
