// render/draw_states: the start states of textured mesh drawing.
#include "render/draw_states.h"

// Nothing is saved or restored: these values stay on the device until another call changes them.
// Where a state is set twice, the later call decides what a draw sees, so the order of the lines
// matters.
void SetMeshDrawStates(gfx::Device& d, bool alphaBlend, gfx::Cmp zFunc) {
  using namespace gfx;
  d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::CCW));
  d.SetRenderState(RenderState::Lighting, 0);
  d.LightEnable(0, false);
  d.SetRenderState(RenderState::AlphaBlendEnable, alphaBlend ? 1u : 0u);
  d.SetTextureStageState(0, StageState::ColorArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kArgCurrent);
  d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
  // Multiplies the two colour arguments. At stage 0 the current colour is the interpolated
  // diffuse, so a texel of 0.5 under a diffuse of 0.5 gives 0.25.
  d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::TextureTransformFlags, 0);
  d.SetTextureStageState(0, StageState::ColorArg0, kArgCurrent);
  d.SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Wrap));
  d.SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Wrap));
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::BlendDiffuseAlpha));
  d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgTexture);
  // These factors replace the alpha pair above: source * 1 + destination * 0. Even with
  // `alphaBlend` true a draw therefore overwrites the target until the caller sets other factors.
  d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  d.SetRenderState(RenderState::ZEnable, kZTrue);
  // Depth is written whatever `alphaBlend` says, so a blended mesh also takes part in the depth
  // test of later draws.
  d.SetRenderState(RenderState::ZWriteEnable, 1);
  d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(zFunc));
}
