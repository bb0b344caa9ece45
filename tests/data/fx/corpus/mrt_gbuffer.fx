// Deferred G-buffer fill: four colour targets and the depth.
float4x4 g_mWorldViewProjection;
float4x4 g_mWorld;
float4x4 g_mView;
float4 g_materialDiffuse = {1, 1, 1, 1};
texture g_tDiffuseMap;
sampler DiffuseS = sampler_state { Texture = <g_tDiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

struct GBufOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 n : TEXCOORD1; float depth : TEXCOORD2; };
struct GBufPix { float4 depth : COLOR0; float4 normal : COLOR1; float4 diffuse : COLOR2; float4 ambspec : COLOR3; };

GBufOut GBufVS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0)
{
    GBufOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.uv = uv;
    o.n = mul(mul(n, (float3x3)g_mWorld), (float3x3)g_mView);
    o.depth = mul(mul(pos, g_mWorld), g_mView).z;
    return o;
}

GBufPix GBufPS(GBufOut i)
{
    GBufPix o;
    o.depth = i.depth;
    o.normal = float4(normalize(i.n) * 0.5 + 0.5, 0);
    o.diffuse = tex2D(DiffuseS, i.uv) * g_materialDiffuse;
    o.ambspec = float4(0.1, 0.1, 0.1, 0.5);
    return o;
}

technique RenderGBuffer { pass P0 { VertexShader = compile vs_3_0 GBufVS(); PixelShader = compile ps_3_0 GBufPS(); } }
