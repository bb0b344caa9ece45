// The vertex stage every full-screen pass shares: the plane mesh moved by
// g_mWorldViewProjection (which the including file declares), its texture coordinates
// passed on.

struct VS_OUTPUT
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
};

VS_OUTPUT VS_Plane(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    return o;
}
