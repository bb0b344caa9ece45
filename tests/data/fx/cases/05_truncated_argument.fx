// The entry point's uniform float3 takes a float4 parameter: implicit truncation.
float4 LightPos = {0.25, 0.5, 0.75, 1};
float4 LightCol = {1, 1, 0.5, 0.25};
struct VOut { float4 pos : POSITION; float3 l : TEXCOORD0; };
VOut VS(float4 p : POSITION, uniform float3 l)
{
    VOut o;
    o.pos = p;
    o.l = l;
    return o;
}
float4 PS(float3 l : TEXCOORD0, uniform float2 k) : COLOR { return float4(l.xy, k); }
technique T
{
    pass P
    {
        VertexShader = compile vs_2_0 VS(LightPos);
        PixelShader = compile ps_2_0 PS(LightCol);
    }
}
