//--------------------------------------------------------------------------------------
// Basic textured and vertex-lit geometry, SDK-sample layout.
//--------------------------------------------------------------------------------------
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mWorld : WORLD;
float3   g_vLightDir = float3(0.0f, 0.707f, -0.707f);
float4   g_MaterialDiffuseColor = {1.0f, 1.0f, 1.0f, 1.0f};
float4   g_MaterialAmbientColor = {0.2f, 0.2f, 0.2f, 1.0f};
texture  g_MeshTexture;

sampler MeshTextureSampler =
sampler_state
{
    Texture = <g_MeshTexture>;
    MipFilter = LINEAR;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
};

struct VS_OUTPUT
{
    float4 Position   : POSITION;
    float4 Diffuse    : COLOR0;
    float2 TextureUV  : TEXCOORD0;
};

VS_OUTPUT RenderSceneVS( float4 vPos : POSITION, float3 vNormal : NORMAL, float2 vTexCoord0 : TEXCOORD0 )
{
    VS_OUTPUT Output;
    Output.Position = mul(vPos, g_mWorldViewProjection);
    float3 vNormalWorldSpace = normalize(mul(vNormal, (float3x3)g_mWorld));
    Output.Diffuse.rgb = g_MaterialDiffuseColor.rgb * max(0, dot(vNormalWorldSpace, g_vLightDir)) + g_MaterialAmbientColor.rgb;
    Output.Diffuse.a = 1.0f;
    Output.TextureUV = vTexCoord0;
    return Output;
}

float4 RenderScenePS( VS_OUTPUT In ) : COLOR0
{
    return tex2D(MeshTextureSampler, In.TextureUV) * In.Diffuse;
}

technique RenderScene
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS();
        PixelShader  = compile ps_2_0 RenderScenePS();
    }
}
