// Depth of field: blur amount from the depth target, Poisson disc taps.
texture SceneTex;
texture DepthTex;
float FocusDistance = 10;
float FocusRange = 5;
float2 PixelSize = {1.0 / 1280, 1.0 / 720};
sampler SceneS = sampler_state { Texture = <SceneTex>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler DepthS = sampler_state { Texture = <DepthTex>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
static const float2 Poisson[6] = { -0.326, -0.406,  -0.840, -0.074,  -0.696, 0.457,
                                    -0.203, 0.621,   0.962, -0.195,   0.473, -0.480 };

float4 DofPS(float2 uv : TEXCOORD0) : COLOR
{
    float depth = tex2D(DepthS, uv).r;
    float blur = saturate(abs(depth - FocusDistance) / FocusRange);
    float4 c = tex2D(SceneS, uv);
    for (int i = 0; i < 6; i++)
        c += tex2D(SceneS, uv + Poisson[i] * PixelSize * 8 * blur);
    return c / 7;
}

technique RenderDOF { pass P0 { PixelShader = compile ps_2_0 DofPS(); } }
