// Shadow mapping: a depth pass and a lit pass with 2x2 percentage-closer filtering.
float4x4 g_mWorld;
float4x4 g_mViewProj;
float4x4 g_mLightViewProj;
float g_fDepthBias = 0.002f;
float g_fShadowMapSize = 1024.0f;
float3 g_vLightDir;
texture g_txShadow;
texture g_txScene;
sampler2D g_samShadow = sampler_state { Texture = <g_txShadow>; MinFilter = Point; MagFilter = Point; MipFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D g_samScene = sampler_state { Texture = <g_txScene>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

void VertShadow(float4 Pos : POSITION, out float4 oPos : POSITION, out float2 Depth : TEXCOORD0)
{
    oPos = mul(mul(Pos, g_mWorld), g_mLightViewProj);
    Depth.xy = oPos.zw;
}

void PixShadow(float2 Depth : TEXCOORD0, out float4 Color : COLOR)
{
    Color = Depth.x / Depth.y;
}

void VertScene(float4 iPos : POSITION, float3 iNormal : NORMAL, float2 iTex : TEXCOORD0,
               out float4 oPos : POSITION, out float2 Tex : TEXCOORD0, out float4 vPosLight : TEXCOORD1, out float3 vNormal : TEXCOORD2)
{
    float4 wPos = mul(iPos, g_mWorld);
    oPos = mul(wPos, g_mViewProj);
    Tex = iTex;
    vPosLight = mul(wPos, g_mLightViewProj);
    vNormal = mul(iNormal, (float3x3)g_mWorld);
}

float4 PixScene(float2 Tex : TEXCOORD0, float4 vPosLight : TEXCOORD1, float3 vNormal : TEXCOORD2) : COLOR
{
    float2 ShadowTexC = 0.5 * vPosLight.xy / vPosLight.w + float2(0.5, 0.5);
    ShadowTexC.y = 1.0f - ShadowTexC.y;
    float2 texelpos = g_fShadowMapSize * ShadowTexC;
    float2 lerps = frac(texelpos);
    float depth = vPosLight.z / vPosLight.w;
    float sourcevals[4];
    sourcevals[0] = (tex2D(g_samShadow, ShadowTexC) + g_fDepthBias < depth) ? 0.0f : 1.0f;
    sourcevals[1] = (tex2D(g_samShadow, ShadowTexC + float2(1.0 / g_fShadowMapSize, 0)) + g_fDepthBias < depth) ? 0.0f : 1.0f;
    sourcevals[2] = (tex2D(g_samShadow, ShadowTexC + float2(0, 1.0 / g_fShadowMapSize)) + g_fDepthBias < depth) ? 0.0f : 1.0f;
    sourcevals[3] = (tex2D(g_samShadow, ShadowTexC + float2(1.0 / g_fShadowMapSize, 1.0 / g_fShadowMapSize)) + g_fDepthBias < depth) ? 0.0f : 1.0f;
    float LightAmount = lerp(lerp(sourcevals[0], sourcevals[1], lerps.x), lerp(sourcevals[2], sourcevals[3], lerps.x), lerps.y);
    float diffuse = saturate(dot(normalize(vNormal), -g_vLightDir)) * LightAmount;
    return tex2D(g_samScene, Tex) * (0.2 + 0.8 * diffuse);
}

technique RenderShadow { pass p0 { VertexShader = compile vs_2_0 VertShadow(); PixelShader = compile ps_2_0 PixShadow(); } }
technique RenderScene { pass p0 { VertexShader = compile vs_2_0 VertScene(); PixelShader = compile ps_2_0 PixScene(); } }
