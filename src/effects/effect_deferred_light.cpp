// effects/effect_deferred_light: device and shader set-up without drawing (see the header).
#include "effects/effect_deferred_light.h"

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/renderer.h"

namespace {
constexpr const char* kShaderFile = "shaders/deferred_light.h";
uint32_t U(auto v) { return static_cast<uint32_t>(v); }

void PointSampler(gfx::Device& d, int stage, gfx::Address address) {
  d.SetSamplerState(stage, gfx::SamplerState::MinFilter, U(gfx::Filter::Point));
  d.SetSamplerState(stage, gfx::SamplerState::MagFilter, U(gfx::Filter::Point));
  d.SetSamplerState(stage, gfx::SamplerState::AddressU, U(address));
  d.SetSamplerState(stage, gfx::SamplerState::AddressV, U(address));
}
}  // namespace

EffectDeferredLight::EffectDeferredLight() : EffectWithShader(kShaderFile, OnShaderReload::Reload) {}

void EffectDeferredLight::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  using gfx::RenderState;
  using gfx::StageState;
  gfx::Device& d = *renderer->device;
  d.SetRenderState(RenderState::CullMode, U(gfx::Cull::CCW));
  d.SetRenderState(RenderState::Lighting, 0);
  d.LightEnable(0, false);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetTextureStageState(0, StageState::ColorArg1, gfx::kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, gfx::kArgCurrent);
  d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
  d.SetTextureStageState(0, StageState::ColorOp, U(gfx::TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::AlphaOp, U(gfx::TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::TextureTransformFlags, 0);
  d.SetTextureStageState(0, StageState::ColorArg0, gfx::kArgCurrent);
  d.SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  d.SetSamplerState(0, gfx::SamplerState::MinFilter, U(gfx::Filter::Linear));
  d.SetSamplerState(0, gfx::SamplerState::MagFilter, U(gfx::Filter::Linear));
  d.SetTextureStageState(0, StageState::AlphaOp, U(gfx::TextureOp::BlendDiffuseAlpha));
  d.SetRenderState(RenderState::SrcBlend, U(gfx::Blend::SrcAlpha));
  d.SetRenderState(RenderState::DestBlend, U(gfx::Blend::InvSrcAlpha));
  d.SetTextureStageState(0, StageState::AlphaArg1, gfx::kArgTexture);
  d.SetRenderState(RenderState::ZEnable, 0);
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  d.SetRenderState(RenderState::ZFunc, U(gfx::Cmp::Less));

  GBufferPass* gbuffer = GBufferPass::Instance();
  if (!gbuffer) return;
  if (gfx::Failed(d.BeginScene())) return;
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  const math::Matrix identity;
  d.SetTransform(gfx::TransformType::Projection, identity);
  d.SetTransform(gfx::TransformType::View, identity);
  d.SetTransform(gfx::TransformType::World, identity);

  fx::Effect* e = shader_->effect.get();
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
    for (int s = 0; s < 4; ++s) {
      shader_->SetTexture(names[s], inputs[s]);
      renderer->SetTexture(inputs[s], s);
    }
    for (int s = 0; s < 3; ++s) PointSampler(d, s, gfx::Address::Clamp);
    PointSampler(d, 3, gfx::Address::Wrap);
    PointSampler(d, 4, gfx::Address::Wrap);
    d.SetRenderState(RenderState::SrcBlend, U(gfx::Blend::One));
    d.SetRenderState(RenderState::DestBlend, U(gfx::Blend::One));
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetTransform(gfx::TransformType::World, identity);
    const math::Matrix wvp = d.GetTransform(gfx::TransformType::World) * d.GetTransform(gfx::TransformType::View) *
                             d.GetTransform(gfx::TransformType::Projection);
    if (e) e->SetMatrix(shader_params::kWorldViewProjection, wvp);
    if (!begun) {
      shader_->Begin("Render");
      begun = true;
    }
  }
  if (begun) shader_->End();

  d.SetRenderState(RenderState::SrcBlend, U(gfx::Blend::SrcAlpha));
  d.SetRenderState(RenderState::DestBlend, U(gfx::Blend::InvSrcAlpha));
  for (int s = 1; s <= 2; ++s) {
    d.SetSamplerState(s, gfx::SamplerState::MinFilter, U(gfx::Filter::Point));
    d.SetSamplerState(s, gfx::SamplerState::MipFilter, U(gfx::Filter::Point));
    d.SetSamplerState(s, gfx::SamplerState::MagFilter, U(gfx::Filter::Point));
  }
  d.EndScene();
}
