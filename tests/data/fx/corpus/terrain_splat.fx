// Terrain texture splatting from a blend map.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float TileScale = 16;
texture BlendMap; texture Grass; texture Rock; texture Sand;
sampler BlendSampler = sampler_state { Texture = <BlendMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler GrassSampler = sampler_state { Texture = <Grass>; MinFilter = Anisotropic; MagFilter = Linear; MipFilter = Linear; MaxAnisotropy = 4; };
sampler RockSampler = sampler_state { Texture = <Rock>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler SandSampler = sampler_state { Texture = <Sand>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

void TerrainVS(float4 pos : POSITION, float2 uv : TEXCOORD0, out float4 oPos : POSITION, out float2 oUv : TEXCOORD0, out float2 oTile : TEXCOORD1)
{
    oPos = mul(pos, WorldViewProj);
    oUv = uv;
    oTile = uv * TileScale;
}

float4 TerrainPS(float2 uv : TEXCOORD0, float2 tile : TEXCOORD1) : COLOR
{
    float3 w = tex2D(BlendSampler, uv).rgb;
    return tex2D(GrassSampler, tile) * w.r + tex2D(RockSampler, tile) * w.g + tex2D(SandSampler, tile) * w.b;
}

technique Terrain { pass P0 { VertexShader = compile vs_2_0 TerrainVS(); PixelShader = compile ps_2_0 TerrainPS(); } }
