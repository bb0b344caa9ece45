// corpus: invalid
// A pass with a missing semicolon: the Direct3D 9 compiler rejects it too.
float4 PS() : COLOR { return 1; }
technique T
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS()
    }
}
