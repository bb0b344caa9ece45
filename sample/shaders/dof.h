// Depth of field: a gather blur whose radius follows each pixel's distance from the focus.
//
// Inputs: g_tDiffuse (the picture of this pass), g_tDepth (G-buffer depth: r = view z /
// 10000, g = 1 where nothing was drawn, which counts as infinitely far).
//
// g_focus (set from the effect's `param` children):
//   x  focus distance (view-space z)
//   y  half width of the sharp zone around it
//   z  distance beyond the sharp zone over which the blur grows to its full size
//   w  how strongly what lies nearer than the focus blurs (1 = as strongly as far things)
// The circle of confusion coc (0 sharp .. 1 full) of a pixel is
//   saturate((|z - x| - y) / z) (times w in front of the focus),
// and one pass gathers 10 taps on a disc (turned from pass to pass, so the passes
// fill in each other's gaps) of coc x g_blur_strength pixels. A tap counts in
// full when it lies at or behind the pixel; a tap in front of it counts only as much as
// it is blurred itself, so a sharp foreground keeps its edges and never bleeds into the
// blurred background, while a blurred foreground still spreads over what lies behind it.
// The pixel itself weighs g_current_pixel_weight. Pixels inside the sharp zone are
// returned untouched.

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float g_windowWidth = 1280;
float g_windowHeight = 720;
float g_blur_strength = 4.0;
float g_current_pixel_weight = 1.0;
float4 g_focus = float4(10, 1, 10, 1);

static const int kTaps = 10;
// Tap k of the disc before the pass's turn: angle k x the golden angle (2.39996323 rad),
// radius sqrt((k + 0.5) / kTaps), so the taps cover the disc evenly.
static const float2 kDisc[kTaps] = {
    float2(0.22360680, 0.00000000),
    float2(-0.28558174, 0.26161627),
    float2(0.04371286, -0.49808552),
    float2(0.35995728, 0.46950054),
    float2(-0.66056589, -0.11684481),
    float2(0.62574567, -0.39804818),
    float2(-0.20929968, 0.77858438),
    float2(-0.39915719, -0.76855289),
    float2(0.86601144, 0.31626599),
    float2(-0.90094060, 0.37189518),
};

#include "post_inputs.h"
#include "fullscreen_plane.h"

// The pass's turn of the disc (cos, sin in value.xy): one angle for the whole pass, found
// once per vertex instead of a sine and cosine per tap and pixel.
VS_OUTPUT_PASS VS_Dof(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    float a = g_blur_strength * 1.3;
    return PlaneWithPassValue(pos, tex, float4(cos(a), sin(a), 0, 0));
}

float ViewDepth(float2 uv)
{
    float2 d = tex2Dlod(depthSampler, float4(uv, 0, 0)).rg;
    return d.g > 0.5 ? kFar : d.r * kFar;
}

float Coc(float z)
{
    float dz = z - g_focus.x;
    float c = saturate((abs(dz) - max(g_focus.y, 0.0)) / max(g_focus.z, 1e-3));
    return dz < 0.0 ? saturate(c * g_focus.w) : c;
}

float4 PS_Dof(VS_OUTPUT_PASS i) : COLOR0
{
    float2 texel = float2(1.0 / g_windowWidth, 1.0 / g_windowHeight);
    float2 uv = i.tex + 0.5 * texel;
    float4 centre = tex2Dlod(sourceSampler, float4(uv, 0, 0));
    float z = ViewDepth(uv);
    float coc = Coc(z);
    float radius = coc * max(g_blur_strength, 0.0);
    if (radius < 0.5) return centre;

    float centreWeight = max(g_current_pixel_weight, 0.0);
    float4 sum = centre * centreWeight;
    float weight = centreWeight;
    // A small tolerance, so one surface does not count as lying in front of itself.
    float tolerance = 0.02 * z + 0.05;
    [unroll] for (int k = 0; k < kTaps; k++)
    {
        float2 t = kDisc[k];
        float2 turn = i.value.xy;
        float2 dir = float2(t.x * turn.x - t.y * turn.y, t.x * turn.y + t.y * turn.x);
        // On a texel centre, so colour and depth come from the same pixel (a filtered tap
        // across a silhouette would mix in colour the depth test did not see).
        float2 tuv = (floor((uv + dir * radius * texel) / texel) + 0.5) * texel;
        float tz = ViewDepth(tuv);
        float w = tz < z - tolerance ? Coc(tz) : 1.0;
        sum += tex2Dlod(sourceSampler, float4(tuv, 0, 0)) * w;
        weight += w;
    }
    return weight > 1e-4 ? sum / weight : centre;
}

technique Render
{
    pass Dof
    {
        VertexShader = compile vs_3_0 VS_Dof();
        PixelShader = compile ps_3_0 PS_Dof();
    }
}
