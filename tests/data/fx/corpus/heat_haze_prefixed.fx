// Heat haze; states written with the classic D3D prefixes.
float4x4 WVP;
float Time;
float Strength = 0.01;
texture SceneTex;
texture NoiseTex;
sampler SceneS = sampler_state { Texture = <SceneTex>; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
sampler NoiseS = sampler_state { Texture = <NoiseTex>; MinFilter = LINEAR; MagFilter = LINEAR; AddressU = WRAP; AddressV = WRAP; };

struct HOut { float4 pos : POSITION; float4 proj : TEXCOORD0; float2 uv : TEXCOORD1; };
HOut HazeVS(float4 pos : POSITION, float2 uv : TEXCOORD0) { HOut o; o.pos = mul(pos, WVP); o.proj = o.pos; o.uv = uv + Time * 0.1; return o; }
float4 HazePS(HOut i) : COLOR
{
    float2 screen = i.proj.xy / i.proj.w * float2(0.5, -0.5) + 0.5;
    float2 n = tex2D(NoiseS, i.uv).xy * 2 - 1;
    return tex2D(SceneS, screen + n * Strength);
}

technique Haze
{
    pass P0
    {
        AlphaBlendEnable = TRUE;
        SrcBlend = D3DBLEND_SRCALPHA;
        DestBlend = D3DBLEND_INVSRCALPHA;
        BlendOp = D3DBLENDOP_ADD;
        ZWriteEnable = FALSE;
        ZFunc = D3DCMP_LESSEQUAL;
        CullMode = D3DCULL_NONE;
        ColorWriteEnable = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
        VertexShader = compile vs_2_0 HazeVS();
        PixelShader = compile ps_2_0 HazePS();
    }
}
