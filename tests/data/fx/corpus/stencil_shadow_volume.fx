// Stencil shadow volumes: two-sided stencil increments, then a darkening quad.
float4x4 WVP;
float4 ShadowColor = {0, 0, 0, 0.5};
float4 VolumeVS(float4 pos : POSITION) : POSITION { return mul(pos, WVP); }
float4 VolumePS() : COLOR { return 0; }
float4 ShadePS() : COLOR { return ShadowColor; }

technique ShadowVolume
{
    pass Front
    {
        ZWriteEnable = false;
        ColorWriteEnable = 0;
        StencilEnable = true;
        StencilFunc = Always;
        StencilPass = Incr;
        StencilRef = 1;
        StencilMask = 0xFFFFFFFF;
        StencilWriteMask = 0xFFFFFFFF;
        CullMode = CCW;
        VertexShader = compile vs_2_0 VolumeVS();
        PixelShader = compile ps_2_0 VolumePS();
    }
    pass Back
    {
        CullMode = CW;
        StencilPass = Decr;
        VertexShader = compile vs_2_0 VolumeVS();
        PixelShader = compile ps_2_0 VolumePS();
    }
}

technique Shade
{
    pass P0
    {
        StencilEnable = true;
        StencilFunc = NotEqual;
        StencilRef = 0;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZEnable = false;
        PixelShader = compile ps_2_0 ShadePS();
    }
}
