// XNA SpriteBatch-style effect: screen-space quads with a tint.
float2 ViewportSize;
texture SpriteTexture;
sampler TextureSampler : register(s0) = sampler_state { Texture = <SpriteTexture>; };

void SpriteVertexShader(inout float4 color : COLOR0, inout float2 texCoord : TEXCOORD0, inout float4 position : POSITION0)
{
    position.xy -= 0.5;
    position.xy = position.xy / ViewportSize;
    position.xy *= float2(2, -2);
    position.xy -= float2(1, -1);
}

float4 SpritePixelShader(float4 color : COLOR0, float2 texCoord : TEXCOORD0) : COLOR0
{
    return tex2D(TextureSampler, texCoord) * color;
}

technique SpriteBatch
{
    pass
    {
        VertexShader = compile vs_1_1 SpriteVertexShader();
        PixelShader = compile ps_1_1 SpritePixelShader();
    }
}
