// What a geometry pass writes: the four G-buffer targets (COLOR0..COLOR3) and how one surface
// point is packed into them (docs/ARCHITECTURE.md, "The G-buffer"); the lighting passes read
// the channels under these meanings. PackGBuffer takes the view depth (stored as z /
// kFarPlane in r, with g 0: covered), the view-space unit normal, the specular power (1 to
// 256), the linear albedo, the emissive share of the albedo (shown unlit), and how much of
// the ambience, of the lights' highlights and of the environment the surface takes.

static const float kFarPlane = 10000.0;

struct GBUFFER_TARGETS
{
    float4 depth : COLOR0;
    float4 normal : COLOR1;
    float4 diffuse : COLOR2;
    float4 ambspec : COLOR3;
};

GBUFFER_TARGETS PackGBuffer(float viewDepth, float3 normal, float specularPower, float3 albedo, float emissive,
                            float ambient, float specular, float reflection)
{
    GBUFFER_TARGETS o;
    o.depth = float4(viewDepth / kFarPlane, 0, 0, 0);
    o.normal = float4(normal * 0.5 + 0.5, specularPower / 256.0);
    o.diffuse = float4(albedo, emissive);
    o.ambspec = float4(ambient, specular, reflection, 0);
    return o;
}
