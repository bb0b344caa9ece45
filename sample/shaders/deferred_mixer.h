// Deferred mixer: screen-space ambient occlusion, its blur, the ambient mix and the light balls.
//
// Inputs are the four G-buffer targets (see docs/ARCHITECTURE.md, "The G-buffer"):
//   depth    r = view z / 10000, g = 1 where nothing was drawn
//   normal   xyz = view-space normal * 0.5 + 0.5, a = specular power / 256
//   diffuse  rgb = albedo (linear), a = emissive amount
//   ambspec  r = ambient amount, g = specular intensity, b = environment reflection
// View-space positions are rebuilt from the linear depth with g_mProjection.
//
// Techniques, in the order the mixer runs them:
//   RenderAO    occlusion amount (0 open .. 1 closed) into a single-channel target
//   BlurAOX     one depth-aware blur pass of that target (run several times, ping-pong)
//   MixAmbient  ambience, environment reflection, ambient specular and emission, darkened
//               by the occlusion; alpha 0 where nothing was drawn, so the background stays
//   Render      one light: its share on the G-buffer pixels within its reach, plus the
//               visible glowing ball, added on top

float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mView : VIEW;
// Projection of the scene camera (only _11 and _22 are used).
float4x4 g_mProjection = { 1.358, 0, 0, 0,  0, 2.414, 0, 0,  0, 0, 1.0001, 1,  0, 0, -1.0001, 0 };
float g_windowWidth = 1280;
float g_windowHeight = 720;

float g_ambience = 1.0;
float g_ambience_att = 0.0;
float g_ao_darkness = 1.0;
float g_ao_whiteness = 0.0;
float g_ao_area = 1.0;
float g_ao_pow = 1.0;
// 0 when the mix has no occlusion to read.
float g_aoScale = 1.0;
float g_blurAmount = 0.001;

float4 g_lightPos = float4(0, 0, 0, 1);
float g_lightInvDistance = 0.1;
float g_lightBallSharpness = 4.0;
float g_lightBallSize = 0.5;
float4 g_lightColor = float4(1, 1, 1, 1);

static const float kPi = 3.14159265;

#include "gbuffer_inputs.h"

texture g_tNoise;
texture g_tAO;
texture g_tAmbSpec;
texture g_tAmbienceMap;
texture g_tEnvMap;

sampler2D noiseSampler : register(s3) = sampler_state
{
    Texture = (g_tNoise);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap;
};
// The occlusion is smaller than the screen: filtered when it is read at full size.
sampler2D aoSampler : register(s4) = sampler_state
{
    Texture = (g_tAO);
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D ambSpecSampler : register(s5) = sampler_state
{
    Texture = (g_tAmbSpec);
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap;
};
// The mix reads the ambience map where the occlusion pass read the noise.
sampler2D ambienceSampler : register(s3) = sampler_state
{
    Texture = (g_tAmbienceMap);
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Clamp; AddressV = Clamp;
};
sampler2D envSampler : register(s6) = sampler_state
{
    Texture = (g_tEnvMap);
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Clamp; AddressV = Clamp;
};

#include "fullscreen_plane.h"

// A light's quad covers only the light's reach: the pixel stage also gets the clip position,
// to find its screen pixel and eye ray.
struct VS_LIGHT
{
    float4 pos : POSITION;
    float2 tex : TEXCOORD0;
    float4 clip : TEXCOORD1;
};

VS_LIGHT VS_Light(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT plane = VS_Plane(pos, tex);
    VS_LIGHT o;
    o.pos = plane.pos;
    o.tex = plane.tex;
    o.clip = plane.pos;
    return o;
}

float2 HalfTexel() { return float2(0.5 / g_windowWidth, 0.5 / g_windowHeight); }

// View-space position of the G-buffer pixel at uv with view depth z.
float3 ViewPosition(float2 uv, float z)
{
    float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    return float3(ndc.x * z / g_mProjection._11, ndc.y * z / g_mProjection._22, z);
}

// Screen uv of a view-space point.
float2 ScreenUV(float3 p)
{
    float2 ndc = float2(p.x * g_mProjection._11, p.y * g_mProjection._22) / max(p.z, 0.001);
    return float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

float3 ReadNormal(float2 uv) { return normalize(tex2Dlod(normalSampler, float4(uv, 0, 0)).xyz * 2.0 - 1.0); }

// A direction as a point of a sphere map (the view-space hemisphere facing the eye).
float2 SphereUV(float3 d)
{
    float m = 2.0 * sqrt(d.x * d.x + d.y * d.y + (1.0 - d.z) * (1.0 - d.z));
    return float2(d.x / max(m, 1e-4) + 0.5, 0.5 - d.y / max(m, 1e-4));
}

// ---- occlusion --------------------------------------------------------------------------

// Hemisphere kernel around +z, denser near the centre.
static const int kSamples = 12;
static const float3 kKernel[12] = {
    float3(0.0331, 0.0000, 0.2004),  float3(-0.1001, 0.0917, 0.1635), float3(0.0182, -0.2072, 0.0936),
    float3(0.0829, 0.1081, 0.2096),  float3(-0.2292, -0.0405, 0.1523), float3(0.1142, -0.0727, 0.2817),
    float3(-0.0698, 0.2596, 0.2290), float3(0.2900, 0.1059, 0.3317), float3(-0.4519, 0.1865, 0.1539),
    float3(0.1700, 0.5420, 0.3159), float3(0.6344, -0.1395, 0.4881), float3(-0.0928, -0.7161, 0.6918)
};

float4 PS_AO(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + HalfTexel();
    float2 depth = tex2Dlod(depthSampler, float4(uv, 0, 0)).rg;
    if (depth.g > 0.5 || g_ao_area <= 0.0) return float4(0, 0, 0, 0);
    float z = depth.r * kFar;
    float3 p = ViewPosition(uv, z);
    float3 n = ReadNormal(uv);

    // A random rotation of the kernel about the normal, per pixel.
    float3 r = tex2Dlod(noiseSampler, float4(uv, 0, 0)).xyz * 2.0 - 1.0;
    float3 t = r - n * dot(r, n);
    t = dot(t, t) > 1e-6 ? normalize(t) : normalize(cross(n, abs(n.y) < 0.9 ? float3(0, 1, 0) : float3(1, 0, 0)));
    float3 b = cross(n, t);

    float radius = g_ao_area;
    // Bumped normals tilt the kernel into flat surfaces; the bias keeps those clear.
    float bias = 0.04 * radius + 0.002 * z;
    float occlusion = 0.0;
    [unroll] for (int k = 0; k < kSamples; k++)
    {
        float3 s = p + (t * kKernel[k].x + b * kKernel[k].y + n * kKernel[k].z) * radius;
        float2 suv = ScreenUV(s);
        float2 sd = tex2Dlod(depthSampler, float4(suv, 0, 0)).rg;
        float sz = sd.g > 0.5 ? kFar : sd.r * kFar;
        // Only what lies within the radius occludes (no dark halos around near objects).
        float range = smoothstep(0.0, 1.0, radius / max(abs(z - sz), 1e-4));
        occlusion += (sz < s.z - bias ? 1.0 : 0.0) * range;
    }
    occlusion /= (float)kSamples;

    float o = pow(saturate(occlusion), max(g_ao_pow, 0.01));
    float white = saturate(g_ao_whiteness);
    o = saturate((o - white) / max(1.0 - white, 0.01)) * g_ao_darkness;
    return float4(saturate(o), 0, 0, 1);
}

// One blur pass: 5 taps (the centre and a turned cross) within g_blurAmount (texture units across) and the same
// pixel distance down, each weighted by its distance and by how close its depth is to the
// centre's, so occlusion does not bleed across silhouettes.
static const float3 kBlurTaps[4] = {
    float3(0.7, 0.35, 0.7), float3(-0.35, 0.7, 0.7), float3(-0.7, -0.35, 0.7), float3(0.35, -0.7, 0.7)
};

float4 PS_Blur(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + HalfTexel();
    float2 step = float2(g_blurAmount, g_blurAmount * g_windowWidth / g_windowHeight);
    float2 dc = tex2Dlod(depthSampler, float4(uv, 0, 0)).rg;
    float zc = dc.r * kFar;
    float sum = tex2Dlod(aoSampler, float4(uv, 0, 0)).r;
    float weights = 1.0;
    [unroll] for (int k = 0; k < 4; k++)
    {
        float2 tuv = uv + kBlurTaps[k].xy * step;
        float2 dt = tex2Dlod(depthSampler, float4(tuv, 0, 0)).rg;
        float zt = dt.g > 0.5 ? kFar : dt.r * kFar;
        float w = kBlurTaps[k].z * exp(-abs(zt - zc) / max(zc * 0.02, 0.01));
        sum += tex2Dlod(aoSampler, float4(tuv, 0, 0)).r * w;
        weights += w;
    }
    return float4(sum / weights, 0, 0, 1);
}

// ---- ambient mix ------------------------------------------------------------------------

float4 PS_Mix(VS_OUTPUT i) : COLOR0
{
    float2 uv = i.tex + HalfTexel();
    float2 depth = tex2D(depthSampler, uv).rg;
    if (depth.g > 0.5) return float4(0, 0, 0, 0);
    float z = depth.r * kFar;
    float3 p = ViewPosition(uv, z);
    float3 v = normalize(-p);
    float4 packed = tex2D(normalSampler, uv);
    float3 n = normalize(packed.xyz * 2.0 - 1.0);
    float4 albedo = tex2D(diffuseSampler, uv);
    float4 amounts = tex2D(ambSpecSampler, uv);
    float visibility = saturate(1.0 - tex2D(aoSampler, uv).r * g_aoScale);

    // Ambience: the light arriving from the normal's direction, read from the ambience
    // sphere map; it thins out with distance by g_ambience_att.
    float fade = 1.0 / (1.0 + max(g_ambience_att, 0.0) * z * 0.01);
    float3 irradiance = tex2D(ambienceSampler, SphereUV(n)).rgb * g_ambience * fade;
    float3 color = albedo.rgb * irradiance * amounts.r;

    // Reflection of the environment, stronger at grazing angles.
    float3 r = reflect(-v, n);
    float ndv = saturate(dot(n, v));
    float fresnel = 0.04 + 0.96 * pow(1.0 - ndv, 5.0);
    float3 env = tex2D(envSampler, SphereUV(r)).rgb;
    color += env * amounts.b * lerp(0.25, 1.0, fresnel);

    // Ambient specular: the brightness of the environment in the mirror direction, in the
    // colour of the ambience, tightened by the specular power.
    float power = max(packed.a * 256.0, 1.0);
    float glossy = dot(env, float3(0.3, 0.5, 0.2));
    color += glossy * irradiance * amounts.g * saturate(power / 64.0) * 0.5;

    color *= visibility;
    color += albedo.rgb * albedo.a;
    return float4(color, 1.0);
}

// ---- light balls ------------------------------------------------------------------------

float4 PS_Light(VS_LIGHT i) : COLOR0
{
    float2 ndc = i.clip.xy / i.clip.w;
    float2 uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) + HalfTexel();
    float3 light = mul(g_lightPos, g_mView).xyz;
    float3 color = float3(0, 0, 0);

    float2 depth = tex2Dlod(depthSampler, float4(uv, 0, 0)).rg;
    bool covered = depth.g < 0.5;
    float z = covered ? depth.r * kFar : kFar;
    float3 ray = float3(ndc.x / g_mProjection._11, ndc.y / g_mProjection._22, 1.0);
    float3 p = ray * z;

    // The light's share: only surfaces within its reach fetch the rest of the G-buffer.
    float3 toLight = light - p;
    float d = length(toLight);
    float x = d * g_lightInvDistance;
    if (covered && x < 1.0)
    {
        float3 n = ReadNormal(uv);
        float3 l = toLight / max(d, 1e-4);
        float ndl = saturate(dot(n, l));
        // Inverse-square falloff of a light a quarter of its reach across, windowed so it
        // reaches exactly zero at the reach.
        float window = saturate(1.0 - x * x * x * x);
        float falloff = window * window / (1.0 + 16.0 * x * x);
        if (ndl > 0.0)
        {
            float4 albedo = tex2Dlod(diffuseSampler, float4(uv, 0, 0));
            float4 amounts = tex2Dlod(ambSpecSampler, float4(uv, 0, 0));
            float power = max(tex2Dlod(normalSampler, float4(uv, 0, 0)).a * 256.0, 1.0);
            float3 h = normalize(l + normalize(-p));
            float spec = pow(saturate(dot(n, h)), power) * (power + 8.0) / (8.0 * kPi);
            color += (albedo.rgb + amounts.g * min(spec, 32.0)) * ndl * falloff * g_lightColor.rgb;
        }
    }

    // The ball: glow around the point where the eye ray through this pixel passes the light,
    // hidden by surfaces in front of the light.
    float3 dir = normalize(ray);
    float along = dot(light, dir);
    if (along > 0.0 && g_lightBallSize > 0.0)
    {
        float miss = length(light - dir * along) / g_lightBallSize;
        if (miss < 4.0)
        {
            float glow = pow(saturate(1.0 - miss), max(g_lightBallSharpness, 0.01));
            float halo = 0.15 / (1.0 + miss * miss * 8.0) * saturate(1.0 - miss * 0.25);
            float inFront = saturate((z - light.z) / g_lightBallSize + 1.0);
            // The quad is sized by the light's reach, which can be smaller than the halo of
            // a large ball: fade the ball out towards the quad's edges, so its border never
            // shows as a lit rectangle.
            float2 edge = min(i.tex, 1.0 - i.tex);
            float border = saturate(min(edge.x, edge.y) * 6.0);
            color += g_lightColor.rgb * (glow + halo) * inFront * border;
        }
    }
    // Most of a quad lies outside the light's reach: those pixels are not blended at all.
    if (max(color.r, max(color.g, color.b)) <= 0.0) discard;
    return float4(color, 1.0);
}

technique RenderAO
{
    pass Occlusion
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_AO();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
    }
}

technique BlurAOX
{
    pass Blur
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Blur();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
    }
}

technique MixAmbient
{
    pass Mix
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Mix();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
    }
}

technique Render
{
    pass Light
    {
        VertexShader = compile vs_3_0 VS_Light();
        PixelShader = compile ps_3_0 PS_Light();
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
    }
}
