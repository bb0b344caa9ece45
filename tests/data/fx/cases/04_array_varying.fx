// One semantic on an array varying: the elements take TEXCOORD0 and TEXCOORD1.
struct V2P { float4 pos : POSITION; float2 tc[2] : TEXCOORD0; };
V2P VS(float4 p : POSITION)
{
    V2P o;
    o.pos = p;
    o.tc[0] = float2(0.25, 0.5);
    o.tc[1] = float2(0.75, 1.0);
    return o;
}
struct PIn { float2 a : TEXCOORD0; float2 b : TEXCOORD1; };
float4 PS(PIn i) : COLOR { return float4(i.a.x, i.a.y, i.b.x, i.b.y); }
struct PInArray { float2 tc[2] : TEXCOORD0; };
float4 PSArray(PInArray i) : COLOR { return float4(i.tc[0], i.tc[1]); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Both { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSArray(); } }
