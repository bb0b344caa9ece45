// A game-style motion-blur and rim material: the vertex stage hands one struct under a single
// semantic to the pixel stage, the camera position is read from the view-inverse matrix with
// a matrix swizzle, and the previous frame's matrix is blended with lerp.
float4x4 ViewInverse : VIEWINVERSE;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 PrevWorldViewProj;
float ShutterBlend = 0.5;
float RimPower = 3;
float3 RimColour = {0.4, 0.6, 1.0};

struct Surface
{
    float3 normal;
    float3 toEye;
    float4 velocity;
};

void MotionVS(float4 pos : POSITION, float3 normal : NORMAL, out float4 hpos : POSITION,
              out Surface s : TEXCOORD0)
{
    float4x4 blended = lerp(PrevWorldViewProj, WorldViewProj, ShutterBlend);
    hpos = mul(pos, WorldViewProj);
    float4 prev = mul(pos, blended);
    s.normal = normal;
    s.toEye = ViewInverse._m30_m31_m32 - pos.xyz;
    s.velocity = float4(hpos.xy / hpos.w - prev.xy / prev.w, 0, 1);
}

float4 MotionPS(Surface s : TEXCOORD0) : COLOR
{
    float2 lo, hi;
    float4(lo, hi) = s.velocity * 0.5 + 0.5;
    float rim = pow(1 - saturate(dot(normalize(s.normal), normalize(s.toEye))), RimPower);
    return float4(RimColour * rim + float3(lo, hi.x) * 0.1, 1);
}

technique Motion
{
    pass P0
    {
        CullMode = CCW;
        VertexShader = compile vs_2_0 MotionVS();
        PixelShader = compile ps_2_0 MotionPS();
    }
}
