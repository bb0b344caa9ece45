// A forward lighting shader with its lights in a static table of structs, written flat the
// way the original compiler takes it, and a helper whose uniform vector parameter is given
// a scalar.
struct PointLight
{
    float3 position;
    float radius;
    float3 colour;
    float intensity;
};

static PointLight Lights[3] = {
    { 2, 3, -1, 6,   1, 0.9, 0.7, 1.2 },
    { -3, 1, 0, 4,   0.3, 0.5, 1, 0.8 },
    { 0, -2, 2, 5,   1, 0.2, 0.1, 0.5 },
};

float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float Brightness = 1.0;
texture DiffuseTex;
sampler2D DiffuseSamp = sampler_state { Texture = <DiffuseTex>; MinFilter = Linear; MagFilter = Linear; };

float3 Scale(float3 v, uniform float3 k) { return v * k; }

struct VsOut
{
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float3 worldPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
};

VsOut LitVS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, WorldViewProj);
    o.uv = uv;
    o.worldPos = mul(pos, World).xyz;
    o.normal = mul(normal, (float3x3)World);
    return o;
}

float4 LitPS(VsOut i) : COLOR
{
    float3 n = normalize(i.normal);
    float3 sum = 0.05;
    for (int l = 0; l < 3; l++) {
        float3 d = Lights[l].position - i.worldPos;
        float fall = saturate(1 - length(d) / Lights[l].radius);
        sum += Lights[l].colour * Lights[l].intensity * fall * saturate(dot(n, normalize(d)));
    }
    return float4(Scale(tex2D(DiffuseSamp, i.uv).rgb * sum, Brightness), 1);
}

technique Lit
{
    pass P0
    {
        VertexShader = compile vs_2_0 LitVS();
        PixelShader = compile ps_2_0 LitPS();
    }
}
