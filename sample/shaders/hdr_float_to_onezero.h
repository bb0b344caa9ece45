// Tone mapping: the float scene colour (linear light) to the 0..1 display range.
//
//   exposure   c = scene x g_luminosity
//   saturation c = lerp(luma(c), c, g_saturation)            (1 keeps the colour)
//   filmic     c = F(c) / F(g_whiteness)                     (g_whiteness maps to white)
//   display    c = c ^ (1 / 2.2), then c ^ exponent per channel
//
// F is a filmic shoulder/toe curve: a soft toe that keeps the blacks deep, a long shoulder
// that rolls highlights off instead of clipping them. The per-channel exponents come in
// g_exponentRGB: x, y, z for red, green and blue; a channel at 0 or below uses w instead
// (the plain exponent when no per-channel values were given), and a w at 0 or below is 1.

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_luminosity = 1.0;
float g_whiteness = 4.0;
float g_saturation = 1.0;
float4 g_exponentRGB = float4(0, 0, 0, 1);

// The scene target is bound to stage 0 by the caller.
sampler2D sceneSampler : register(s0);

#include "fullscreen_plane.h"

// Shoulder strength, linear strength, linear angle, toe strength, toe numerator, toe denominator.
static const float kA = 0.22;
static const float kB = 0.30;
static const float kC = 0.10;
static const float kD = 0.20;
static const float kE = 0.01;
static const float kF = 0.30;

float3 Filmic(float3 x)
{
    return ((x * (kA * x + kC * kB) + kD * kE) / (x * (kA * x + kB) + kD * kF)) - kE / kF;
}

float4 PS_ToneMap(VS_OUTPUT i) : COLOR0
{
    // Pixel centres: the plane's texture coordinates address texel corners.
    float2 uv = i.tex + float2(0.5 / g_windowWidth, 0.5 / g_windowHeight);
    float3 c = max(tex2D(sceneSampler, uv).rgb, 0.0) * g_luminosity;

    float luma = dot(c, float3(0.2126, 0.7152, 0.0722));
    c = max(lerp(luma.xxx, c, g_saturation), 0.0);

    float white = max(g_whiteness, 0.01);
    c = saturate(Filmic(c) / Filmic(white.xxx));
    c = pow(c, 1.0 / 2.2);

    float plain = g_exponentRGB.w > 0.0 ? g_exponentRGB.w : 1.0;
    float3 e = float3(g_exponentRGB.x > 0.0 ? g_exponentRGB.x : plain,
                      g_exponentRGB.y > 0.0 ? g_exponentRGB.y : plain,
                      g_exponentRGB.z > 0.0 ? g_exponentRGB.z : plain);
    c = pow(c, e);
    return float4(c, 1.0);
}

technique Render
{
    pass ToneMap
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_ToneMap();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
    }
}
