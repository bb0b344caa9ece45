// Tangent-space normal mapping with a specular map.
float4x4 matWorldViewProj;
float4x4 matWorld;
float4 vecLightDir = {0.5, 0.5, -0.7, 0};
float4 vecEye;
texture ColorMap;
texture BumpMap;
sampler ColorMapSampler = sampler_state { Texture = <ColorMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler BumpMapSampler = sampler_state { Texture = <BumpMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float3 Light : TEXCOORD1;
    float3 View : TEXCOORD2;
};

VS_OUT VS(float4 Pos : POSITION, float2 Tex : TEXCOORD, float3 Normal : NORMAL, float3 Tangent : TANGENT)
{
    VS_OUT Out = (VS_OUT)0;
    Out.Pos = mul(Pos, matWorldViewProj);
    float3x3 worldToTangentSpace;
    worldToTangentSpace[0] = mul(Tangent, matWorld);
    worldToTangentSpace[1] = mul(cross(Tangent, Normal), matWorld);
    worldToTangentSpace[2] = mul(Normal, matWorld);
    Out.Tex = Tex.xy;
    float3 PosWorld = normalize(mul(Pos, matWorld));
    Out.Light = mul(worldToTangentSpace, vecLightDir);
    Out.View = mul(worldToTangentSpace, vecEye - PosWorld);
    return Out;
}

float4 PS(float2 Tex : TEXCOORD0, float3 Light : TEXCOORD1, float3 View : TEXCOORD2) : COLOR
{
    float4 color = tex2D(ColorMapSampler, Tex);
    float3 bumpNormal = 2 * (tex2D(BumpMapSampler, Tex) - 0.5);
    float3 LightDir = normalize(Light);
    float3 ViewDir = normalize(View);
    float4 diff = saturate(dot(bumpNormal, LightDir));
    float shadow = saturate(4 * diff);
    float3 Reflect = normalize(2 * diff * bumpNormal - LightDir);
    float4 spec = min(pow(saturate(dot(Reflect, ViewDir)), 3), color.w);
    return 0.2 * color + shadow * (color * diff + spec);
}

technique TShader
{
    pass P0
    {
        Sampler[0] = (ColorMapSampler);
        Sampler[1] = (BumpMapSampler);
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
