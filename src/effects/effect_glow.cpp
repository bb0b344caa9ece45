// effects/effect_glow: bright pass, half chain, blur passes and the mix (see the header).
#include "effects/effect_glow.h"

#include <algorithm>

#include "effects/post_process.h"
#include "layout/config_store.h"
#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "platform/os/debug.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/renderer.h"

namespace {

// Builds a bloom in a single Render call: GlowTargetSizes turns the layout numbers into usable
// target sizes, then the bright pass, the half chain, the blur passes and the mix run in that
// order within one device scene. The stages talk through shared shader parameters: each one
// rebinds g_tDiffuse to its own input, and the window size is rewritten whenever the target size
// changes. A stage that is moved or added must therefore set both itself. The only state kept
// between frames is what the debug lines last reported.
constexpr const char* kShaderFile = "shaders/glow.h";
constexpr const char* kGlow0 = "rt16b_bufferGlow0";
constexpr const char* kGlow1 = "rt16b_bufferGlow1";

void SetTextureParam(Shader& shader, const char* name, TextureEntry* entry) {
  // A null entry binds an empty handle, so the texture of an earlier stage does not stay behind
  // under this name.
  if (shader.effect) shader.effect->SetTexture(name, entry ? entry->texture : gfx::TextureHandle{});
}

}  // namespace

// At 1920 x 1080 with resdiv 4 the glow targets are 480 x 270. Asking for 20 halves gives 10,
// because the tenth copy is already 1 x 1 and the next would be 0.
GlowSizes GlowTargetSizes(int width, int height, int resdiv, int halves) {
  GlowSizes s;
  // Kept at 1 or more so that the clamp below has a valid range even for a screen side of 0.
  const int shorter = std::max(1, std::min(width, height));
  // A divisor below 1 would divide by zero or give negative sizes, one beyond the shorter
  // side a target of size zero: both are taken to the nearest usable divisor.
  s.resdiv = std::clamp(resdiv, 1, shorter);
  s.glowWidth = std::max(1, width / s.resdiv);
  s.glowHeight = std::max(1, height / s.resdiv);
  // Copy k is width / 2^(k+1): the chain ends before a side would reach 0.
  int possible = 0;
  // Stopping before a side reaches 0 also keeps the shifts by k + 1 in Render shorter than an int.
  for (int w = width / 2, h = height / 2; possible < kMaxGlowHalves && w >= 1 && h >= 1; w /= 2, h /= 2) ++possible;
  s.halves = std::clamp(halves, 0, possible);
  return s;
}

const char* GlowBlurTechnique(const std::string& shape) {
  if (shape == "cross") return "RenderBlurCross";
  if (shape == "box") return "RenderBlurBox";
  if (shape == "line") return "RenderBlurLine";
  if (shape == "stream") return "RenderBlurStream";
  if (shape == "god_rays") return "RenderBlurGodRays";
  return nullptr;
}

EffectGlow::EffectGlow() : EffectWithShader(kShaderFile, OnShaderReload::Keep) {}

void EffectGlow::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  gfx::Device& d = *renderer->device;
  Shader& shader = *shader_;
  fx::Effect* e = shader.effect.get();
  const int width = renderer->width;
  const int height = renderer->height;
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  ApplyStartStates(d, start_states::kFullScreenPass);

  TextureEntry* scene = post::Target(width, height, post::kSceneTarget);
  const LayoutElement& g = layout->GetChild("glow", 0);
  const int askedResdiv = TruncateValue(g.GetFloat("resdiv"));
  const int iter = TruncateValue(g.GetFloat("iter"));
  const int askedHalves = TruncateValue(g.GetFloat("halves"));
  const GlowSizes sizes = GlowTargetSizes(width, height, askedResdiv, askedHalves);
  // The asked value is compared, not the one used: resdiv 0 prints once and then stays silent,
  // while a change to -1 prints again. Storing it on good frames too means a bad value that
  // returns later is reported anew.
  if (sizes.resdiv != askedResdiv && askedResdiv != reportedResdiv_) {
    os::DebugPrintf("glow: resdiv %d taken as %d\n", askedResdiv, sizes.resdiv);
  }
  reportedResdiv_ = askedResdiv;
  // A negative count simply means no chain and is not reported, since it is raised to 0 before the
  // comparison.
  if (sizes.halves != std::max(askedHalves, 0) && askedHalves != reportedHalves_) {
    os::DebugPrintf("glow: halves %d taken as %d (a %d x %d screen halves %d times at most)\n", askedHalves,
                    sizes.halves, width, height, sizes.halves);
  }
  reportedHalves_ = askedHalves;
  TextureEntry* glow0 = post::Target(sizes.glowWidth, sizes.glowHeight, kGlow0);
  TextureEntry* glow1 = post::Target(sizes.glowWidth, sizes.glowHeight, kGlow1);
  TextureEntry* chain[kMaxGlowHalves] = {};
  // sizes.halves never exceeds kMaxGlowHalves, so the index stays inside the array.
  for (int k = 0; k < sizes.halves; ++k) {
    chain[k] = post::Target(width >> (k + 1), height >> (k + 1), os::Format("rt16b_buffer0half%d", k));
  }

  // Nothing has been begun at this point, so the early return needs no EndScene.
  if (gfx::Failed(d.BeginScene())) return;
  SetIdentityTransforms(d);

  renderer->RestoreBackBuffer();
  renderer->SetTexture(scene, 0);
  const math::Matrix identity;
  if (e) {
    e->SetMatrix(shader_params::kWorldViewProjection, identity);
    e->SetFloat(shader_params::kWindowWidth, fw);
    e->SetFloat(shader_params::kWindowHeight, fh);
    e->SetFloat("g_glowHalves", static_cast<float>(sizes.halves));
  }
  SetTextureParam(shader, "g_tDiffuse", scene);
  SetTextureParam(shader, "g_tDiffuseOrig", scene);

  // Bright pass into Glow0.
  if (e) {
    e->SetFloat("g_glowExponent", g.GetFloat("exponent"));
    e->SetFloat("g_glowLowLimit", g.GetFloat("low_limit"));
    e->SetFloat("g_glowPreMul", g.GetFloat("pre_mul"));
  }
  if (glow0) renderer->SetRenderTarget(glow0, 0);
  // Blending is off so that the bright pass replaces whatever glow0 held instead of mixing with
  // it.
  d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
  if (glow0) post::PlanePass(shader, "RenderPlain");
  renderer->RestoreBackBuffer();

  // Chain of half-size copies, each made from the one before.
  if (sizes.halves != 0) {
    SetTextureParam(shader, "g_tDiffuse", scene);
    float f = 2.0f;
    TextureEntry* last = scene;
    // The window size follows the copy being drawn: for 1920 x 1080, f = 2 gives 960 x 540 for
    // copy 0 and f = 4 gives 480 x 270 for copy 1. f doubles before the null check, so a missing
    // copy does not shift the sizes of later ones. The next copy then reads the last one that was
    // made.
    for (int k = 0; k < sizes.halves; ++k) {
      if (e) {
        e->SetFloat(shader_params::kWindowWidth, fw / f);
        e->SetFloat(shader_params::kWindowHeight, fh / f);
      }
      f *= 2.0f;
      if (!chain[k]) continue;
      renderer->SetRenderTarget(chain[k], 0);
      d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
      post::PlanePass(shader, "RenderBlit");
      renderer->RestoreBackBuffer();
      SetTextureParam(shader, "g_tDiffuse", chain[k]);
      last = chain[k];
    }
    // The blur and the mix see the smallest copy made as g_tDiffuseOrig, or the scene itself if no
    // copy could be made.
    SetTextureParam(shader, "g_tDiffuseOrig", last);
    SetTextureParam(shader, "g_tDiffuse", scene);
  }

  // Blur passes, ping-pong between the two glow targets.
  const LayoutValue size = g.GetValue("size");
  // Counting the children separates a missing setting from a written 0: only the missing one gets
  // the default.
  const LayoutValue base = g.CountChildren("blur_loop_base") > 0 ? g.GetValue("blur_loop_base") : LayoutValue{1.9f, 1.9f, 0, 0};
  const LayoutValue mul = g.CountChildren("blur_loop_mul") > 0 ? g.GetValue("blur_loop_mul") : LayoutValue{0.55f, 0.55f, 0, 0};
  static const std::string kCross = "cross";
  const std::string& shape = g.CountChildren("shape") > 0 ? g.GetString("shape") : kCross;
  const float brightnessMul = g.CountChildren("iter_brightness_mul") > 0 ? g.GetFloat("iter_brightness_mul") : 1.0f;
  if (e) e->SetFloat("g_glowMulFactor", brightnessMul);
  const char* technique = GlowBlurTechnique(shape);
  if (!technique) {
    if (shape != reportedShape_) {
      os::DebugPrintf("glow: unknown shape \"%s\"; the %d blur passes are skipped\n", shape.c_str(), std::max(iter, 0));
    }
    reportedShape_ = shape;
  } else {
    // Returning to a known name re-arms the message, so the same unknown shape is reported again
    // if it comes back.
    reportedShape_ = kCross;
    // With the default base 1.9 and factor 0.55 and a size of 1, pass 0 steps 1.9 screen pixels
    // both ways, and pass 3 steps 9 x 0.55 + 1.9 = 6.85 in x but 3 x 0.55 + 1.9 = 3.55 in y. An
    // iter of 0 or less leaves the bright pass unblurred.
    for (int k = 0; k < iter; ++k) {
      const float fk = static_cast<float>(k);
      if (e) {
        e->SetFloat(shader_params::kWindowWidth, fw / static_cast<float>(sizes.resdiv));
        e->SetFloat(shader_params::kWindowHeight, fh / static_cast<float>(sizes.resdiv));
        // The x step grows with the square of the pass number, the y step linearly.
        e->SetVector("g_glowSize", math::Vector4((fk * fk * mul[0] + base[0]) * size[0] / fw,
                                                 (fk * mul[1] + base[1]) * size[1] / fh, 0.0f, 0.0f));
      }
      // Pass 0 reads the bright pass from glow0 and writes glow1; an even number of passes ends in
      // glow0, which the mix reads.
      TextureEntry* destination = k % 2 ? glow0 : glow1;
      SetTextureParam(shader, "g_tDiffuse", k % 2 ? glow1 : glow0);
      if (destination) renderer->SetRenderTarget(destination, 0);
      ApplyStartStates(d, start_states::kAdditive.With(start_states::kOpaque));
      if (destination) post::PlanePass(shader, technique);
      renderer->RestoreBackBuffer();
    }
  }

  // Mix: the glow added onto the scene.
  SetTextureParam(shader, "g_tDiffuse", glow0);
  const LayoutValue color = g.GetValue("color");
  const float intensity = g.GetFloat("intensity");
  const LayoutValue disp = g.GetValue("disp");
  if (e) {
    // The blur passes left the window size divided by resdiv, so the mix needs the full size set
    // again.
    e->SetFloat(shader_params::kWindowWidth, fw);
    e->SetFloat(shader_params::kWindowHeight, fh);
    // Intensity scales all four components, alpha included.
    e->SetVector("g_glowColor", math::Vector4(color[0], color[1], color[2], color[3]) * intensity);
    e->SetVector("g_glowCurrentDisp", math::Vector4(disp[0], disp[1], disp[2], 0.0f));
    e->SetFloat("g_glowBaseAngle", g.GetFloat("base_angle"));
    e->SetFloat("g_glowCurrentDispTexCoordMul", g.GetFloat("disp_texmul"));
    e->SetFloat("g_glowAngleTexCoordMul", g.GetFloat("angle_texmul"));
  }
  // The scene is bound even when glow0 is missing, so it is the target left at index 0 either way.
  if (scene) renderer->SetRenderTarget(scene, 0);
  ApplyStartStates(d, start_states::kAdditive);
  if (scene && glow0) post::PlanePass(shader, "RenderGlowMix");
  d.EndScene();
}
