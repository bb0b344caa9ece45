// Sky dome with a vertical gradient and a sun glow; drawn without depth writes.
float4x4 WVP;
float3 SunDir = {0, 0.3, 0.95};
float4 HorizonColor = {0.8, 0.85, 0.9, 1};
float4 ZenithColor = {0.2, 0.4, 0.8, 1};

struct SkyOut { float4 pos : POSITION; float3 dir : TEXCOORD0; };

SkyOut SkyVS(float4 pos : POSITION)
{
    SkyOut o;
    o.pos = mul(pos, WVP).xyww;
    o.dir = pos.xyz;
    return o;
}

float4 SkyPS(float3 dir : TEXCOORD0) : COLOR
{
    float3 d = normalize(dir);
    float4 sky = lerp(HorizonColor, ZenithColor, saturate(d.y));
    float sun = pow(saturate(dot(d, SunDir)), 64);
    return sky + sun;
}

technique Sky
{
    pass P0
    {
        ZWriteEnable = false;
        ZFunc = LessEqual;
        CullMode = None;
        VertexShader = compile vs_2_0 SkyVS();
        PixelShader = compile ps_2_0 SkyPS();
    }
}
