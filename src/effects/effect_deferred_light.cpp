// effects/effect_deferred_light: device and shader set-up without drawing (see the header).
#include "effects/effect_deferred_light.h"

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/renderer.h"

namespace {
// Passes the G-buffer's view matrix and four targets to the shader by name and to the device by
// stage, with one technique held open across the child loop. The objects it needs are checked
// before the scene starts, so no early return leaves a scene open. What remains after Render is
// device state: bound textures, sampler settings and blend factors, which later drawing meets
// unless it sets its own.
constexpr const char* kShaderFile = "shaders/deferred_light.h";
}  // namespace

EffectDeferredLight::EffectDeferredLight() : EffectWithShader(kShaderFile, OnShaderReload::Reload) {}

void EffectDeferredLight::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kGBufferLighting.With(start_states::kFullStage0));

  GBufferPass* gbuffer = GBufferPass::Instance();
  // The start states above are already applied when this returns.
  if (!gbuffer) return;
  if (gfx::Failed(d.BeginScene())) return;
  SetIdentityTransforms(d);
  const math::Matrix identity;

  fx::Effect* e = shader_->effect.get();
  // Children are counted under the name dfmix, not dflight, and hide is not read, so a hidden
  // child counts too.
  const int count = layout->CountChildren("dfmix");
  bool begun = false;
  for (int k = 0; k < count; ++k) {
    if (e) {
      e->SetMatrix(shader_params::kView, gbuffer->view);
      e->SetMatrix(shader_params::kWorldViewProjection, identity);
      e->SetFloat(shader_params::kWindowWidth, static_cast<float>(renderer->width));
      e->SetFloat(shader_params::kWindowHeight, static_cast<float>(renderer->height));
    }
    TextureEntry* inputs[4] = {gbuffer->depthTarget, gbuffer->normalTarget, gbuffer->diffuseTarget,
                               gbuffer->ambSpecTarget};
    const char* names[4] = {shader_params::kDepth, shader_params::kNormal, shader_params::kDiffuse,
                            shader_params::kAmbSpec};
    // One index picks the name, the texture and the stage, so both arrays must keep the same
    // order: depth 0, normal 1, diffuse 2, ambSpec 3.
    for (int s = 0; s < 4; ++s) {
      shader_->SetTexture(names[s], inputs[s]);
      renderer->SetTexture(inputs[s], s);
    }
    for (int s = 0; s < 3; ++s) ApplyStartStates(d, start_states::PointClamp(s));
    // Stage 4 gets its sampler states although the loop above binds textures only to stages 0 to
    // 3.
    for (int s = 3; s <= 4; ++s) ApplyStartStates(d, start_states::PointSampler(s, gfx::Address::Wrap));
    ApplyStartStates(d, start_states::kAdditive);
    d.SetTransform(gfx::TransformType::World, identity);
    const math::Matrix wvp = d.GetTransform(gfx::TransformType::World) * d.GetTransform(gfx::TransformType::View) *
                             d.GetTransform(gfx::TransformType::Projection);
    if (e) e->SetMatrix(shader_params::kWorldViewProjection, wvp);
    // With three children, the first sets its values before Begin and the other two set theirs
    // while the technique is open.
    if (!begun) {
      shader_->Begin("Render");
      begun = true;
    }
  }
  if (begun) shader_->End();

  // Runs even with no dfmix child, so the states left behind do not depend on the child count.
  ApplyStartStates(d, start_states::kAlphaFactors);
  for (int s = 1; s <= 2; ++s)
    ApplyStartStates(d, {{s, gfx::SamplerState::MinFilter, gfx::Filter::Point},
                        {s, gfx::SamplerState::MipFilter, gfx::Filter::Point},
                        {s, gfx::SamplerState::MagFilter, gfx::Filter::Point}});
  d.EndScene();
}
