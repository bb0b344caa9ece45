// The vertex stage every pass that draws the plane mesh starts from: the plane moved by
// g_mWorldViewProjection (which the including file declares), its texture coordinates
// passed on. Full-screen passes use it as it is; the image quads, the mixer's light quads
// and the particle step build on it. PlaneWithPassValue also hands on one value that is the
// same for every pixel of the pass, worked out per vertex instead of per pixel (not
// interpolated).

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

struct VS_OUTPUT_PASS
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
    nointerpolation float4 value : TEXCOORD1;
};

VS_OUTPUT_PASS PlaneWithPassValue(float4 pos, float2 tex, float4 value)
{
    VS_OUTPUT plane = VS_Plane(pos, tex);
    VS_OUTPUT_PASS o;
    o.pos = plane.pos;
    o.tex = plane.tex;
    o.value = value;
    return o;
}
