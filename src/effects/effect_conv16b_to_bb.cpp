// effects/effect_conv16b_to_bb: tone mapping (see the header).
#include "effects/effect_conv16b_to_bb.h"

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace {
// Runs one full-screen shader draw per visible hdr child, from the float scene target into
// whatever target is bound. The constructor passes the shader file to the base class; Render then
// finds the scene target, hands each child's values to the shader and draws. Every child gets the
// same source texture, so a pass does not build on the result of the one before it.
constexpr const char* kShaderFile = "shaders/hdr_float_to_onezero.h";
// Must stay equal to the name BeginRenderPass uses, or Render would look up a different target.
constexpr const char* kSceneTarget = "rt16b_buffer0";
}  // namespace

EffectConv16bToBB::EffectConv16bToBB() : EffectWithShader(kShaderFile, OnShaderReload::Keep) {}

void EffectConv16bToBB::Render() {
  if (!renderer || !renderer->device || !layout) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kFullScreenPass);

  // The timeline made the scene target earlier in the frame, so this finds it.
  TextureEntry* source =
      renderer->CreateRenderTarget(renderer->width, renderer->height, kSceneTarget, true, gfx::Format::A16B16G16R16F);

  // Leaving here needs no EndScene, because the scene did not start; the start states stay set.
  if (gfx::Failed(d.BeginScene())) return;
  SetIdentityTransforms(d);
  const math::Matrix identity;

  const int count = layout->CountChildren("hdr");
  for (int i = 0; i < count; ++i) {
    const LayoutElement& h = layout->GetChild("hdr", i);
    if (h.hide == 1) continue;
    fx::Effect* e = shader_ ? shader_->effect.get() : nullptr;
    const float luminosity = h.GetFloat("luminosity");
    const float whiteness = h.GetFloat("whiteness");
    const float saturation = h.GetFloat("saturation");
    const float exponent = h.GetFloat("exponent");
    const LayoutValue rgb = h.GetValue("exponent_rgb");
    if (e) {
      e->SetMatrix(shader_params::kWorldViewProjection, identity);
      e->SetFloat("g_luminosity", luminosity);
      e->SetFloat("g_whiteness", whiteness);
      e->SetFloat("g_saturation", saturation);
      // The exponent scales all four components: 2 with an exponent_rgb of 1, 0.5, 1, 1 sends 2,
      // 1, 2, 2.
      e->SetVector("g_exponentRGB",
                   math::Vector4(exponent * rgb[0], exponent * rgb[1], exponent * rgb[2], exponent * rgb[3]));
      e->SetFloat(shader_params::kWindowWidth, static_cast<float>(renderer->width));
      e->SetFloat(shader_params::kWindowHeight, static_cast<float>(renderer->height));
    }
    // The shader samples stage 0; the texture is not set by name.
    renderer->SetTexture(source, 0);
    BeginFullScreenPass(d, *shader_, "Render");
    FinishFullScreenPass(*shader_, [] { DrawPlane(1.0f); });
  }
  d.EndScene();
}
