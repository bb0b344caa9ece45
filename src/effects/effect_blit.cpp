// effects/effect_blit: image blits (see the header).
#include "effects/effect_blit.h"

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "platform/os/debug.h"
#include "render/mesh.h"
#include "render/renderer.h"

// Draws the layout's visible "blit" children, in layout order, as textured planes that replace
// what is in the target. The device state is set once up front and shared by all blits; only the
// transforms and the texture are set for each one. Nothing is drawn without a renderer, device and
// layout, or when the scene cannot begin. The states are not put back afterwards, so whatever
// draws next must set its own.
void EffectBlit::Render() {
  if (!renderer || !renderer->device || !layout) return;
  using gfx::RenderState;
  using gfx::StageState;
  gfx::Device& d = *renderer->device;
  auto u = [](auto v) { return static_cast<uint32_t>(v); };
  d.SetRenderState(RenderState::CullMode, u(gfx::Cull::CCW));
  d.SetRenderState(RenderState::Lighting, 0);
  d.LightEnable(0, false);
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetTextureStageState(0, StageState::ColorArg1, gfx::kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, gfx::kArgCurrent);
  d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
  d.SetTextureStageState(0, StageState::ColorOp, u(gfx::TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::AlphaOp, u(gfx::TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::TextureTransformFlags, 0);
  d.SetTextureStageState(0, StageState::ColorArg0, gfx::kArgCurrent);
  d.SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  // One and Zero take the source colour as it is and drop the target's.
  d.SetRenderState(RenderState::SrcBlend, u(gfx::Blend::One));
  d.SetRenderState(RenderState::DestBlend, u(gfx::Blend::Zero));
  d.SetTextureStageState(0, StageState::AlphaArg1, gfx::kArgDiffuse);
  d.SetSamplerState(0, gfx::SamplerState::MinFilter, u(gfx::Filter::Linear));
  d.SetSamplerState(0, gfx::SamplerState::MagFilter, u(gfx::Filter::Linear));
  // Texture coordinates outside 0 to 1 reflect the image instead of repeating it.
  d.SetSamplerState(0, gfx::SamplerState::AddressU, u(gfx::Address::Mirror));
  d.SetSamplerState(0, gfx::SamplerState::AddressV, u(gfx::Address::Mirror));
  // Replaces the alpha operation chosen above; the last value written before a draw is the one
  // that counts, so the order of these calls matters.
  d.SetTextureStageState(0, StageState::AlphaOp, u(gfx::TextureOp::BlendDiffuseAlpha));
  d.SetTextureStageState(0, StageState::AlphaArg1, gfx::kArgTexture);
  d.SetRenderState(RenderState::ZEnable, 1);
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  // Blits are tested against the depth already there but write none, so an earlier blit cannot
  // hide a later one.
  d.SetRenderState(RenderState::ZFunc, u(gfx::Cmp::LessEqual));

  if (gfx::Failed(d.BeginScene())) return;
  d.SetTransform(gfx::TransformType::Projection,
                 math::MatrixPerspectiveFovLH(math::kPi / 2, renderer->projectionAspect, 1.0f, 10000.0f));
  d.SetRenderState(RenderState::AlphaBlendEnable, 0);
  d.SetRenderState(RenderState::ZWriteEnable, 0);

  const math::Matrix identity;
  const int count = layout->CountChildren("blit");
  for (int i = 0; i < count; ++i) {
    const LayoutElement& b = layout->GetChild("blit", i);
    // Only the value 1 hides a blit; any other value draws it.
    if (b.hide == 1) continue;
    d.SetTransform(gfx::TransformType::View, identity);
    d.SetTransform(gfx::TransformType::World, identity);
    // Takes the place of the perspective projection set before the loop, so with all three
    // matrices at identity positions go through untransformed.
    d.SetTransform(gfx::TransformType::Projection, identity);
    const std::string& file = b.GetString("file");
    TextureEntry* image = renderer->LoadTexture(file);
    if (!image) {
      // The image loader has already warned, naming the file and the reason.
      os::DebugPrintf("blit: image \"%s\" did not load; it is not drawn\n", file.c_str());
      // One missing image costs only its own blit; the rest are still drawn and the scene is still
      // ended.
      continue;
    }
    renderer->SetTexture(image, 0);
    DrawPlane(1.0f);
  }
  d.EndScene();
}
