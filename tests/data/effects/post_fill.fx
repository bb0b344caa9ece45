// Test pictures for the post effects, one pass each over a 64 x 64 target.
//   Depth    G-buffer depth: view z g_depthLeft left of column g_split, g_depthRight from it;
//            pixels inside g_open (x0, y0, x1, y1, in pixels, ends excluded) are "nothing drawn"
//   Stripes  colour: one-pixel columns, red left of g_split, blue from it (odd columns 1)
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_size = 64;
float g_split = 32;
float g_depthLeft = 10;
float g_depthRight = 10;
float4 g_open = float4(0, 0, 0, 0);

struct VS_OUTPUT
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    return o;
}

float2 Pixel(float2 tex) { return floor(tex * g_size + 0.5); }

float4 PS_Depth(VS_OUTPUT i) : COLOR0
{
    float2 p = Pixel(i.tex);
    bool open = p.x >= g_open.x && p.y >= g_open.y && p.x < g_open.z && p.y < g_open.w;
    float z = p.x < g_split ? g_depthLeft : g_depthRight;
    return open ? float4(1, 1, 0, 0) : float4(z / 10000.0, 0, 0, 0);
}

float4 PS_Stripes(VS_OUTPUT i) : COLOR0
{
    float2 p = Pixel(i.tex);
    float on = fmod(p.x, 2.0) > 0.5 ? 1.0 : 0.0;
    return p.x < g_split ? float4(on, 0, 0, 1) : float4(0, 0, on, 1);
}

technique Depth { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS_Depth(); CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique Stripes { pass P1 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS_Stripes(); CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
