// The G-buffer as the passes over it read it (docs/ARCHITECTURE.md, "The G-buffer"): depth,
// normals and albedo on stages 0, 1 and 2, as exact texels (point sampled, clamped). The
// effect binds the targets to g_tDepth, g_tNormal and g_tDiffuse. The ambient/specular
// target sits on a different stage in each file, so the including file declares it.
//
// Depth is view z / kFar in r; g is 1 where nothing was drawn.

static const float kFar = 10000.0;

texture g_tDepth;
texture g_tNormal;
texture g_tDiffuse;

sampler2D depthSampler : register(s0) = sampler_state
{
    Texture = (g_tDepth);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D normalSampler : register(s1) = sampler_state
{
    Texture = (g_tNormal);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D diffuseSampler : register(s2) = sampler_state
{
    Texture = (g_tDiffuse);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
