// effects/effect_pix_sim: full-screen shader passes named by the layout (see the header).
#include "effects/effect_pix_sim.h"

#include <algorithm>
#include <cctype>

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace {

// The size test comes first because std::equal with three iterators would read past the end of a
// shorter b. The casts to unsigned char are needed because std::tower's counterpart tolower is
// undefined for negative values, which a plain char above 127 can have.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A `texture` child's picture: the render target of that name (ignoring case, as target
// lookups do), else the image file of that name. The target is looked for first even when an
// image of the same name was loaded before, so a state target always reaches the simulation.
TextureEntry* ResolveTexture(const std::string& name) {
  if (name.empty()) return nullptr;
  // The first match in list order wins, and only this branch clears `fresh` here.
  for (const auto& e : renderer->renderTargets)
    if (SameIgnoringAsciiCase(e->name, name)) {
      e->fresh = false;
      return e.get();
    }
  return renderer->LoadTexture(name);
}

}  // namespace

EffectShaderPass::EffectShaderPass(const char* element, const char* pathKey, bool withTimeStep, bool withTech)
    : EffectWithShader(nullptr, OnShaderReload::Reload),
      element_(element),
      pathKey_(pathKey),
      withTimeStep_(withTimeStep),
      withTech_(withTech) {}

EffectPixSim::EffectPixSim() : EffectShaderPass("pixsim", "shader", true, false) {}

EffectShade::EffectShade() : EffectShaderPass("shade", "file", false, true) {}

std::optional<std::string> EffectShaderPass::ShaderFile() const {
  if (!layout) return std::nullopt;
  return layout->GetChild(element_, 0).GetString(pathKey_);
}

void EffectShaderPass::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  layout->GetChild(element_, 0);  // the first child is required
  using gfx::RenderState;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kFullScreenPass);

  if (gfx::Failed(d.BeginScene())) return;
  SetIdentityTransforms(d);
  const math::Matrix identity;
  fx::Effect* e = shader_ ? shader_->effect.get() : nullptr;
  if (e) {
    e->SetMatrix(shader_params::kWorldViewProjection, identity);
    e->SetFloat(shader_params::kWindowWidth, static_cast<float>(renderer->width));
    e->SetFloat(shader_params::kWindowHeight, static_cast<float>(renderer->height));
  }

  const int count = layout->CountChildren(element_);
  for (int k = 0; k < count; ++k) {
    const LayoutElement& c = layout->GetChild(element_, k);
    const bool diffuseOn = c.GetInt("diffuse_on") != 0;
    const bool depthOn = c.GetInt("depth_on") != 0;
    const bool normalOn = c.GetInt("normal_on") != 0;
    const bool ambSpecOn = c.GetInt("ambspec_on") != 0;
    const bool blendOn = c.GetInt("blend_on") != 0;
    if (e) {
      e->SetFloat(shader_params::kTime, localTime);
      if (withTimeStep_) e->SetFloat("g_timeStep", std::clamp(step, -0.2f, 0.2f));
    }
    const std::string blendMode = c.CountChildren("blend_mode") != 0 ? c.GetString("blend_mode") : std::string();

    // A switch that is off leaves its parameter as an earlier pass set it.
    if (diffuseOn || depthOn || normalOn || ambSpecOn) {
      if (GBufferPass* g = GBufferPass::Instance()) {
        if (diffuseOn) shader_->SetTexture(shader_params::kDiffuse, g->diffuseTarget);
        if (depthOn) shader_->SetTexture(shader_params::kDepth, g->depthTarget);
        if (normalOn) shader_->SetTexture(shader_params::kNormal, g->normalTarget);
        if (ambSpecOn) shader_->SetTexture(shader_params::kAmbSpec, g->ambSpecTarget);
      }
    }
    for (int t = 0, n = c.CountChildren("texture"); t < n; ++t) {
      const LayoutElement& tex = c.GetChild("texture", t);
      const std::string& name = tex.GetString("shader_name");
      const std::string& file = tex.GetString("file");
      // One that names neither a target nor a readable image leaves the parameter unset.
      shader_->SetTexture(name, ResolveTexture(file));
    }
    for (int p = 0, n = c.CountChildren("param"); p < n; ++p) {
      const LayoutElement& param = c.GetChild("param", p);
      const std::string& name = param.GetString("shader_name");
      const LayoutValue v = param.GetValue("value");
      if (e) e->SetVector(name, {v[0], v[1], v[2], v[3]});
    }

    // The factors are set with blending off too: they stay for whatever draws next.
    const StartStates& blend = blendMode == "add" ? start_states::kAdditive : start_states::kAlphaBlend;
    ApplyStartStates(d, blend.With({{RenderState::AlphaBlendEnable, blendOn}}));

    const std::string technique =
        withTech_ && c.CountChildren("tech") != 0 ? c.GetString("tech") : std::string("Render");
    // An empty shader (a file that did not compile) draws nothing.
    BeginFullScreenPass(d, *shader_, technique);
    FinishFullScreenPass(*shader_, [] { DrawPlane(1.0f); });
  }
  d.EndScene();
}
