// Hardware instancing: per-instance world rows in texture coordinates 1 to 3.
float4x4 ViewProj;
float4 InstanceTint = {1, 1, 1, 1};

struct InstVS_In
{
    float4 pos : POSITION;
    float3 normal : NORMAL;
    float4 row0 : TEXCOORD1;
    float4 row1 : TEXCOORD2;
    float4 row2 : TEXCOORD3;
    float4 color : COLOR0;
};
struct InstVS_Out { float4 pos : POSITION; float4 color : COLOR0; float3 normal : TEXCOORD0; };

InstVS_Out InstVS(InstVS_In i)
{
    InstVS_Out o;
    float4x3 world = float4x3(i.row0.xyz, i.row1.xyz, i.row2.xyz, float3(i.row0.w, i.row1.w, i.row2.w));
    float3 wpos = mul(i.pos, world);
    o.pos = mul(float4(wpos, 1), ViewProj);
    o.normal = mul(i.normal, (float3x3)world);
    o.color = i.color * InstanceTint;
    return o;
}

float4 InstPS(InstVS_Out i, float face : VFACE) : COLOR
{
    float l = saturate(dot(normalize(i.normal), float3(0, 1, 0)) * sign(face));
    return i.color * (0.3 + 0.7 * l);
}

technique Instanced { pass P0 { VertexShader = compile vs_3_0 InstVS(); PixelShader = compile ps_3_0 InstPS(); } }
