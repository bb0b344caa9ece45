// Samples a cube map along the six axes (one column each) and a volume at two depths.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
textureCUBE g_tCube;
texture3D g_tVolume;
samplerCUBE CubeSampler = sampler_state { Texture = <g_tCube>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
sampler3D VolumeSampler = sampler_state { Texture = <g_tVolume>; MinFilter = Point; MagFilter = Point; MipFilter = None; };

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

VS_OUTPUT VS(float4 Pos : POSITION, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(Pos, g_mWorldViewProjection);
    o.Tex = Tex;
    return o;
}

float4 PSCube(VS_OUTPUT i) : COLOR0
{
    float column = floor(i.Tex.x * 6);
    float3 dir = float3(1, 0, 0);
    if (column == 1) dir = float3(-1, 0, 0);
    if (column == 2) dir = float3(0, 1, 0);
    if (column == 3) dir = float3(0, -1, 0);
    if (column == 4) dir = float3(0, 0, 1);
    if (column == 5) dir = float3(0, 0, -1);
    return texCUBE(CubeSampler, dir);
}

float4 PSVolume(VS_OUTPUT i) : COLOR0
{
    return tex3D(VolumeSampler, float3(0.5, 0.5, i.Tex.x < 0.5 ? 0.25 : 0.75));
}

technique RenderCube
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PSCube();
        CullMode = None;
        ZEnable = false;
    }
}

technique RenderVolume
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PSVolume();
        CullMode = None;
        ZEnable = false;
    }
}
