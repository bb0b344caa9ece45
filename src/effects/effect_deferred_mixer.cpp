// effects/effect_deferred_mixer: occlusion, ambient mix and light balls (see the header).
#include "effects/effect_deferred_mixer.h"

#include <algorithm>
#include <cmath>

#include "core/random.h"
#include "layout/config_store.h"
#include "platform/gfx/device.h"
#include "platform/os/debug.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/transforms.h"

namespace {

// Composes the deferred picture for each `dfmix` child in three stages: occlusion with an optional
// blur, an ambient mix, then one additive quad per scene light. The constructor fills a noise
// texture once, and Render sets common state and hands each child to RenderChild. There the
// G-buffer textures feed every stage, and the occlusion result is carried forward to the mix. The
// free functions work out blur widths and light quads without touching the device. Stage order
// matters, because blend mode, bound targets and texture stages carry over from one stage to the
// next.
constexpr const char* kShaderFile = "shaders/deferred_mixer.h";
constexpr const char* kNoiseName = "gNoise";

// Low 8 bits of v x 255 truncated toward zero: a negative v wraps (-0.5 gives 129).
uint8_t NoiseByte(double v) { return static_cast<uint8_t>(static_cast<int64_t>(v * 255.0) & 0xFF); }

// Truncation toward zero that stays defined for huge values (a light right at the eye).
float Trunc(float v) { return std::isfinite(v) ? std::trunc(v) : v; }

// Sets a texture parameter and binds the same texture to a stage.
void Bind(Shader& shader, const char* name, TextureEntry* entry, int stage) {
  // A null entry clears the parameter with an empty handle, so no texture from an earlier child
  // stays behind.
  if (shader.effect) shader.effect->SetTexture(name, entry ? entry->texture : gfx::TextureHandle{});
  renderer->SetTexture(entry, stage);
}

// Begin, commit, plane, end: one full-screen pass of the current parameters.
void RunPass(Shader& shader, const char* technique) {
  shader.Begin(technique);
  // When the commit fails nothing is drawn, but End still runs and stays paired with Begin.
  if (shader.CommitChanges()) DrawPlane(1.0f);
  shader.End();
}

// A single-channel float target by name; null (with one warning) when its size is not
// positive or it cannot be made. A target seen for the first time starts at 0.
TextureEntry* OcclusionTarget(int width, int height, const std::string& name, const char* what) {
  TextureEntry* t = nullptr;
  // The size is tested first, so a divisor larger than the screen, such as 1280 / 2000 = 0, never
  // reaches the renderer.
  if (width > 0 && height > 0) t = renderer->CreateRenderTarget(width, height, name, false, gfx::Format::R32F);
  if (!t) {
    os::Warningf("dfmix: %s target \"%s\" of %d x %d cannot be made; the pass is skipped", what, name.c_str(),
                 width, height);
    return nullptr;
  }
  // A new target has undefined contents, so it is zeroed before anything can sample it.
  if (t->fresh) renderer->FillRenderTarget(t, 0);
  return t;
}

}  // namespace

// Writes four bytes per pixel: a random direction with a random length in the first three, and an
// independent random value in the fourth. The buffer must hold height rows of pitch bytes. The
// draws come from the shared generator in a fixed order, so adding or removing a NextRandom call
// changes every later pixel.
void FillNoisePixels(uint8_t* bytes, int width, int height, int pitch) {
  const double kScale = static_cast<double>(0.95f);
  const double kBase = static_cast<double>(0.05f);
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by pitch, which may be larger than width x 4; the size_t casts keep the
    // product from overflowing int.
    uint8_t* row = bytes + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x) {
      float vx, vy, vz, len;
      // Draws again until the vector is at least 0.1 long, because the division by len below would
      // be unstable near zero.
      do {
        // Maps 0 to -1 and 32767 to +1.
        vx = static_cast<float>(NextRandom()) / 32767.0f * 2.0f - 1.0f;
        vy = static_cast<float>(NextRandom()) / 32767.0f * 2.0f - 1.0f;
        vz = static_cast<float>(NextRandom()) / 32767.0f * 2.0f - 1.0f;
        len = std::sqrt(vx * vx + vy * vy + vz * vz);
      } while (len < 0.1f);
      // The length runs from 0.05 for a draw of 0 to 1.0 for 32767, so no vector collapses to
      // zero.
      const double s = NextRandom() * kScale / 32767.0 + kBase;
      uint8_t* p = row + static_cast<size_t>(x) * 4;
      // Dividing by len makes the vector unit length and s then sets its length. Negative
      // components wrap in NoiseByte, so a reader has to treat them accordingly.
      p[0] = NoiseByte(s * vx / len);
      p[1] = NoiseByte(s * vy / len);
      p[2] = NoiseByte(s * vz / len);
      p[3] = NoiseByte(NextRandom() / 32767.0);
    }
  }
}

// Sample spacing for one blur pass, in texture coordinates. For width 1280 and divisor 2, base is
// 1.25 and reduced is 640: passes 0 and 1 both give 2.5 / 640, pass 2 gives 3.75 / 640, pass 3
// gives 5 / 640, and from pass 4 on it falls back to 1.25 / 640.
float BlurAmount(int width, int blurResDiv, int pass) {
  const float base = static_cast<float>(width) * 0.0009765625f;
  // Integer division, to match the width of the blur targets. A divisor of 0 or less counts as 1,
  // as it does in RenderChild.
  const float reduced = static_cast<float>(width / std::max(1, blurResDiv));
  const float m = pass < 4 ? 1.0f : 0.0f;
  return pass == 0 ? base * 2.0f / reduced : base * (static_cast<float>(pass) * m + 1.0f) / reduced;
}

// Places a screen quad around a light given in view space. A light behind the eye or far off to
// the side skips the branch and leaves the quad at its defaults. The constants assume a 4:3
// picture.
LightQuad LightBallQuad(const math::Vector4& p, float distance, float ssSize, float width, float height) {
  LightQuad q;
  // With p.z at 0 these are infinite or NaN; the p.z > 0 test below discards them.
  const float sx = p.x / p.z;
  const float sy = p.y / p.z;
  // Twice the 4:3 ratio. Since x is later divided by that ratio, both axes accept centres up to 2
  // units out, twice the distance to the screen edge.
  const float limit = 2.66666f;
  if (p.z > 0.0f && -limit < sx && sx < limit && -2.0f < sy && sy < 2.0f) {
    // The size shrinks with depth, and the small addend bounds it for a light almost at the eye.
    const float r = distance * ssSize / (p.z + 0.001f);
    // Sizes snap to steps of 1 / width. With distance 10, ssSize 0.1 and p.z 2, r is about
    // 0.49975, and at width 1280 the scale becomes 639 / 1280.
    q.scale = {Trunc(r * width) / width, Trunc(r * 1.33333f * height) / height, 1.0f};
    q.translation = {Trunc(width * sx / 1.3333333f) / width, Trunc(sy * height) / height, 0.0f};
    q.fullScreen = false;
  }
  return q;
}

namespace {

// The span [lo, hi] of screen coordinates (scale = the projection's factor for the axis) that
// a sphere of radius `radius` at (c, z) covers along one axis: the two lines from the eye
// tangent to the circle in the plane of that axis and the view direction. False when the
// sphere holds the eye or reaches behind it to the side.
bool SphereSpan(float c, float z, float radius, float scale, float* lo, float* hi) {
  const float dist = std::sqrt(c * c + z * z);
  // Written as negated comparisons so that a NaN also returns false.
  if (!(z > 0.0f) || !(radius < dist)) return false;
  // Works in angles from the view direction: the centre's angle plus and minus the half-angle of
  // the sphere. A sphere of radius 5 at c = 0, z = 10 has a half-angle of 30 degrees and spans
  // about -0.577 to 0.577 times scale.
  const float centre = std::atan2(c, z);
  const float half = std::asin(radius / dist);
  const float kQuarter = 1.5707963f;
  // At a quarter turn or beyond, a tangent line never meets the screen plane and its tangent would
  // be meaningless.
  if (centre + half >= kQuarter || centre - half <= -kQuarter) return false;
  *lo = scale * std::tan(centre - half);
  *hi = scale * std::tan(centre + half);
  return std::isfinite(*lo) && std::isfinite(*hi);
}

}  // namespace

// Widens a light's quad where it is too small for the ball around the light, so the ball is not
// cut off at the quad's edge. It never shrinks the part of the quad that is on screen.
LightQuad CoverLightBall(const LightQuad& quad, const math::Vector4& p, float ballSize, const math::Matrix& projection) {
  if (quad.fullScreen || !(ballSize > 0.0f)) return quad;
  // The covered radius is four times the ball size, so a size of 0.5 reaches 2 units.
  const float reach = 4.0f * ballSize;
  float x0, x1, y0, y1;
  // The projection's diagonal factors turn tangents into screen coordinates. If either axis has no
  // finite span, the default quad is returned.
  if (!SphereSpan(p.x, p.z, reach, projection.m[0][0], &x0, &x1) || !SphereSpan(p.y, p.z, reach, projection.m[1][1], &y0, &y1))
    return LightQuad{};
  // The plane spans -1 .. 1 before its scale and translation.
  const float qx0 = quad.translation.x - quad.scale.x, qx1 = quad.translation.x + quad.scale.x;
  const float qy0 = quad.translation.y - quad.scale.y, qy1 = quad.translation.y + quad.scale.y;
  // A quad that already contains the ball is returned untouched and keeps its snapped position.
  if (x0 >= qx0 && x1 <= qx1 && y0 >= qy0 && y1 <= qy1) return quad;
  // Nothing beyond the screen needs covering.
  x0 = std::max(std::min(x0, qx0), -1.0f);
  // The min and max form the union of both spans, cut to the screen.
  x1 = std::min(std::max(x1, qx1), 1.0f);
  y0 = std::max(std::min(y0, qy0), -1.0f);
  y1 = std::min(std::max(y1, qy1), 1.0f);
  // After the cut, a span wholly outside the screen is empty; building a quad from it would give a
  // zero or negative scale.
  if (!(x0 < x1) || !(y0 < y1)) return quad;
  LightQuad wide = quad;
  // Centre and half-size of the union: a quad from -0.2 to 0.3 and a ball from -0.4 to 0.1 join as
  // -0.4 to 0.3, giving translation -0.05 and scale 0.35.
  wide.translation = {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0.0f};
  wide.scale = {(x1 - x0) * 0.5f, (y1 - y0) * 0.5f, 1.0f};
  return wide;
}

EffectDeferredMixer::EffectDeferredMixer() : EffectWithShader(kShaderFile, OnShaderReload::Reload) {}

void EffectDeferredMixer::Load() {
  if (!noiseMade_) {
    noiseMade_ = true;
    MakeNoise();
  }
  EffectWithShader::Load();
}

void EffectDeferredMixer::MakeNoise() {
  if (!renderer || !renderer->device) return;
  noise_ = renderer->CreateDynamicTexture(renderer->width, renderer->height, kNoiseName, gfx::Format::A8R8G8B8);
  // The noise is the first draws after this seed, whatever ran before; the effects loaded
  // after this one (the timeline loads them in file order) continue from its last draw.
  SeedRandom(1234);
  if (!noise_ || !noise_->texture) return;
  gfx::LockedRect locked;
  if (gfx::Failed(renderer->device->LockRect(noise_->texture, 0, &locked, gfx::kLockDiscard)) || !locked.bits) return;
  FillNoisePixels(static_cast<uint8_t*>(locked.bits), renderer->width, renderer->height, locked.pitch);
  renderer->device->UnlockRect(noise_->texture, 0);
}

void EffectDeferredMixer::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kGBufferLighting);
  if (gfx::Failed(d.BeginScene())) return;
  SetIdentityTransforms(d);

  const int count = layout->CountChildren("dfmix");
  for (int k = 0; k < count; ++k) RenderChild(layout->GetChild("dfmix", k));

  ApplyStartStates(d, start_states::kAlphaFactors);
  d.EndScene();
}

void EffectDeferredMixer::RenderChild(const LayoutElement& c) {
  gfx::Device& d = *renderer->device;
  Shader& shader = *shader_;
  fx::Effect* e = shader.effect.get();
  const int width = renderer->width;
  const int height = renderer->height;
  const math::Matrix identity;

  const bool aoEnable = TruncateValue(c.GetFloat("ao_enable")) != 0;
  const bool aoBlur = TruncateValue(c.GetFloat("ao_blur")) != 0;
  const int blurLoops = c.GetInt("ao_blur_loops");
  const int aoResDiv = TruncateValue(c.GetFloat("ao_resdiv"));
  const int blurResDiv = TruncateValue(c.GetFloat("ao_blur_res_div"));

  GBufferPass* gbuffer = GBufferPass::Instance();
  if (!gbuffer) return;
  const math::Matrix view = gbuffer->view;
  // The occlusion and light shaders rebuild view-space positions with the scene projection
  // (the one the mesh effects drew the G-buffer with). Without a camera it would be
  // degenerate; 45 degrees then keeps the shaders finite.
  SceneCamera camera = sceneCamera;
  if (!(camera.fov > 0.0f)) camera.fov = 0.25f;
  const math::Matrix projection = camera.ProjectionMatrix(renderer->projectionAspect);
  if (e) {
    e->SetFloat("g_ambience", c.GetFloat("ambience"));
    e->SetFloat("g_ambience_att", c.GetFloat("ambience_att"));
    e->SetFloat("g_ao_darkness", c.GetFloat("ao_darkness"));
    e->SetFloat("g_ao_whiteness", c.GetFloat("ao_whiteness"));
    e->SetFloat("g_ao_area", c.GetFloat("ao_area"));
    e->SetFloat("g_ao_pow", c.GetFloat("ao_pow"));
    e->SetMatrix(shader_params::kView, view);
    e->SetMatrix(shader_params::kWorldViewProjection, identity);
    e->SetMatrix("g_mProjection", projection);
  }
  const std::string& ambienceName = c.GetString("ambience_map");
  const std::string& envName = c.GetString("env_map");
  TextureEntry* ambienceMap = renderer->LoadTexture(ambienceName);
  TextureEntry* envMap = renderer->LoadTexture(envName);

  Bind(shader, shader_params::kDepth, gbuffer->depthTarget, 0);
  ApplyStartStates(d, start_states::PointClamp(0));
  Bind(shader, shader_params::kNormal, gbuffer->normalTarget, 1);
  ApplyStartStates(d, start_states::PointClamp(1));
  Bind(shader, shader_params::kDiffuse, gbuffer->diffuseTarget, 2);
  ApplyStartStates(d, start_states::PointClamp(2));
  // After a device loss the noise has no texture any more: the parameter gets none.
  Bind(shader, "g_tNoise", noise_ && noise_->texture ? noise_ : nullptr, 3);
  ApplyStartStates(d, start_states::PointSampler(3, gfx::Address::Wrap));
  Bind(shader, shader_params::kAmbSpec, gbuffer->ambSpecTarget, 5);
  ApplyStartStates(d, start_states::PointSampler(5, gfx::Address::Wrap));
  ApplyStartStates(d, start_states::kOpaque);

  // Occlusion target.
  const int aoDiv = aoResDiv == 0 ? 1 : aoResDiv;
  TextureEntry* occlusion =
      OcclusionTarget(width / aoDiv, height / aoDiv, os::Format("rt16b_buffer0h_%d", aoDiv), "occlusion");
  renderer->RestoreBackBuffer();
  if (occlusion) {
    renderer->SetRenderTarget(occlusion, 0);
    d.Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
  }
  if (e) {
    e->SetFloat(shader_params::kWindowWidth, static_cast<float>(width));
    e->SetFloat(shader_params::kWindowHeight, static_cast<float>(height));
  }

  TextureEntry* aoSource = occlusion;
  if (!aoEnable) {
    if (occlusion) d.Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    renderer->RestoreBackBuffer();
  } else if (occlusion) {
    RunPass(shader, "RenderAO");
    if (aoBlur) {
      const int blurDiv = std::max(1, blurResDiv);
      const int bw = width / blurDiv;
      const int bh = height / blurDiv;
      TextureEntry* b1 = OcclusionTarget(bw, bh, os::Format("rt16b_buffer0b1_%d", blurDiv), "blur");
      TextureEntry* b2 = b1 ? OcclusionTarget(bw, bh, os::Format("rt16b_buffer0b2_%d", blurDiv), "blur") : nullptr;
      TextureEntry* b3 = b2 ? OcclusionTarget(width, height, "rt16b_buffer0b3", "blur") : nullptr;
      renderer->RestoreBackBuffer();
      if (b1 && b2 && b3) {
        shader.Begin("BlurAOX");
        for (int i = 0; i < blurLoops; ++i) {
          if (e) e->SetFloat("g_blurAmount", BlurAmount(width, blurResDiv, i));
          TextureEntry* source;
          TextureEntry* destination;
          if (i % 2 == 0) {
            destination = b2;
            source = i == 0 ? occlusion : b1;
          } else {
            source = b2;
            destination = i == blurLoops - 1 ? b3 : b1;
          }
          renderer->SetRenderTarget(destination, 0);
          Bind(shader, "g_tAO", source, 4);
          ApplyStartStates(d, start_states::PointClamp(2));
          if (shader.CommitChanges()) DrawPlane(1.0f);
          renderer->RestoreBackBuffer();
          if (e) e->SetTexture("g_tAO", b3->texture);
        }
        shader.End();
        aoSource = b3;
      }
    }
  }
  if (aoEnable) {
    Bind(shader, shader_params::kDiffuse, gbuffer->diffuseTarget, 2);
    ApplyStartStates(d, start_states::PointClamp(2));
  }

  // Output targets: the entry's own, at their indices. An entry without a first target
  // draws to the back buffer, not into whatever the occlusion pass left bound.
  const std::vector<TargetSpec>& outputs = Targets();
  if (outputs.empty() || outputs[0].name.empty()) renderer->RestoreBackBuffer();
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].name.empty()) continue;
    TextureEntry* t = renderer->CreateRenderTarget(width, height, outputs[i].name, false, outputs[i].format);
    if (t) renderer->SetRenderTarget(t, static_cast<int>(i));
  }

  // Ambient mix.
  Bind(shader, "g_tAO", aoSource, 4);
  if (e) e->SetFloat("g_aoScale", aoSource ? 1.0f : 0.0f);
  ApplyStartStates(d, start_states::Addressing(4, gfx::Address::Wrap).With(start_states::kAlphaBlend));
  if (ambienceMap && envMap) {
    Bind(shader, "g_tAmbienceMap", ambienceMap, 3);
    Bind(shader, "g_tEnvMap", envMap, 6);
    ApplyStartStates(d, start_states::Addressing(6, gfx::Address::Wrap));
    shader.CommitChanges();
    RunPass(shader, "MixAmbient");
  } else {
    // The image loader has already warned, naming the file and the reason.
    os::DebugPrintf("dfmix: %s \"%s\" did not load; the ambient mix is skipped\n",
                 ambienceMap ? "env_map" : "ambience_map", ambienceMap ? envName.c_str() : ambienceName.c_str());
  }

  // Light balls.
  ApplyStartStates(d, start_states::kAdditive);
  d.SetTransform(gfx::TransformType::World, identity);
  if (e) e->SetMatrix(shader_params::kWorldViewProjection, identity);
  shader.Begin("Render");
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  for (const SceneLight& light : sceneLights) {
    const math::Vector4 p = math::Vec4Transform(light.position, view);
    const LightQuad quad =
        CoverLightBall(LightBallQuad(p, light.distance, light.ss_size, w, h), p, light.lightball_size, projection);
    math::Matrix m;
    const math::Vector3 rotation{0.0f, 0.0f, 0.0f};
    ComposeTransform(m, &quad.translation, &quad.scale, &rotation);
    if (e) {
      e->SetMatrix(shader_params::kWorldViewProjection, m);
      e->SetVector("g_lightPos", light.position);
      e->SetFloat("g_lightInvDistance", 1.0f / light.distance);
      e->SetFloat("g_lightBallSharpness", light.lightball_sharpness);
      e->SetFloat("g_lightBallSize", light.lightball_size);
      e->SetVector("g_lightColor", light.color * light.intensity);
    }
    if (shader.CommitChanges()) DrawPlane(1.0f);
  }
  shader.End();
}
