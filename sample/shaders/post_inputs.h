// The two inputs of a post pass that reads depth: the picture it works on (g_tDiffuse on
// stage 0, filtered) and the G-buffer depth (g_tDepth on stage 1, exact texels: r = view z /
// kFar, g = 1 where nothing was drawn). The effect binds both.

static const float kFar = 10000.0;

texture g_tDiffuse;
texture g_tDepth;

sampler2D sourceSampler : register(s0) = sampler_state
{
    Texture = (g_tDiffuse);
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D depthSampler : register(s1) = sampler_state
{
    Texture = (g_tDepth);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
