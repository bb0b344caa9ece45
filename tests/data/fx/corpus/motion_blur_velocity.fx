// Motion blur along a per-pixel velocity read from a second target.
texture SceneTex;
texture VelocityTex;
float BlurScale = 0.5;
sampler SceneS = sampler_state { Texture = <SceneTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler VelocityS = sampler_state { Texture = <VelocityTex>; MinFilter = Point; MagFilter = Point; };

float4 MotionBlurPS(float2 uv : TEXCOORD0, uniform int samples) : COLOR0
{
    float2 vel = tex2D(VelocityS, uv).xy * BlurScale;
    float4 sum = 0;
    for (int i = 0; i < samples; i++)
        sum += tex2D(SceneS, uv + vel * (i / (float)samples - 0.5));
    return sum / samples;
}

technique Low { pass P0 { PixelShader = compile ps_2_0 MotionBlurPS(4); } }
technique High { pass P0 { PixelShader = compile ps_3_0 MotionBlurPS(12); } }
