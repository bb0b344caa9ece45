// Toon shading with an outline pass drawn on back faces.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float3 LightDirection = normalize(float3(1, 1, -1));
float4 ToonColor = {0.9, 0.5, 0.2, 1};
float OutlineWidth = 0.03;
float4 OutlineColor = {0, 0, 0, 1};
texture ToonRamp;
sampler RampSampler = sampler_state { Texture = <ToonRamp>; AddressU = Clamp; AddressV = Clamp; MinFilter = Point; MagFilter = Point; };

struct VSOut { float4 pos : POSITION; float3 n : TEXCOORD0; };

VSOut ToonVS(float4 pos : POSITION, float3 n : NORMAL)
{
    VSOut o;
    o.pos = mul(pos, WorldViewProj);
    o.n = mul(n, (float3x3)World);
    return o;
}

float4 ToonPS(float3 n : TEXCOORD0) : COLOR
{
    float d = saturate(dot(normalize(n), LightDirection));
    return ToonColor * tex2D(RampSampler, float2(d, 0.5));
}

float4 OutlineVS(float4 pos : POSITION, float3 n : NORMAL) : POSITION
{
    return mul(float4(pos.xyz + n * OutlineWidth, 1), WorldViewProj);
}

float4 OutlinePS() : COLOR { return OutlineColor; }

technique Toon
{
    pass Outline
    {
        CullMode = CW;
        VertexShader = compile vs_1_1 OutlineVS();
        PixelShader = compile ps_1_1 OutlinePS();
    }
    pass Shade
    {
        CullMode = CCW;
        VertexShader = compile vs_1_1 ToonVS();
        PixelShader = compile ps_2_0 ToonPS();
    }
}
