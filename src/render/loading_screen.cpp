// render/loading_screen: loading picture and preload loaders.
#include "render/loading_screen.h"

#include "platform/gfx/device.h"
#include "render/mesh.h"
#include "render/renderer.h"

// Draws one textured plane through the fixed-function pipeline and presents it at once, outside
// the deferred path. The render states are set explicitly because nothing here can assume what an
// earlier draw left behind, and they are not restored afterwards. The preload functions only warm
// up the lists that later drawing looks in, and all but the mesh one do nothing without a
// renderer.
void ShowLoadingScreen(const std::string& texturePath) {
  using namespace gfx;
  if (!renderer || !renderer->device) return;
  Device& d = *renderer->device;
  TextureEntry* image = renderer->LoadTexture(texturePath);
  d.Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
  d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::CCW));
  d.SetRenderState(RenderState::Lighting, 0);
  d.LightEnable(0, false);
  d.SetRenderState(RenderState::AlphaBlendEnable, 0);
  d.SetTextureStageState(0, StageState::ColorArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kArgCurrent);
  d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
  d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::TextureTransformFlags, 0);
  d.SetTextureStageState(0, StageState::ColorArg0, kArgCurrent);
  d.SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  // One and Zero give source * 1 + target * 0, a plain overwrite.
  d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgDiffuse);
  d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
  d.SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::BlendDiffuseAlpha));
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgTexture);
  if (!Failed(d.BeginScene())) {
    // With all three matrices identity, the plane's vertex positions serve directly as clip
    // coordinates.
    d.SetTransform(TransformType::Projection, math::MatrixIdentity());
    d.SetTransform(TransformType::View, math::MatrixIdentity());
    d.SetTransform(TransformType::World, math::MatrixIdentity());
    d.SetRenderState(RenderState::ZEnable, kZTrue);
    // Depth was cleared to 1.0, so a plane at, say, 0.5 passes.
    d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::LessEqual));
    // Bound before DrawPlane, since DrawMesh replaces stage 0 only for a subset with its own
    // texture.
    renderer->SetTexture(image, 0);
    DrawPlane(1.0f);
    d.EndScene();
  }
  // Runs even when BeginScene fails; the cleared buffer is then presented.
  d.Present();
}

// The index is dropped: a later LoadMesh with this path finds the entry by key. A file that fails
// to load ends the program here.
void PreloadMesh(const std::string& name) { LoadMesh(name); }

void PreloadTexture(const std::string& name) {
  if (renderer) renderer->LoadTexture(name);
}

void PresentLastPicture() {
  if (renderer && renderer->device) renderer->device->Present();
}
