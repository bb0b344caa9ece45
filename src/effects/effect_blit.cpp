// effects/effect_blit: image blits (see the header).
#include "effects/effect_blit.h"

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "platform/os/debug.h"
#include "render/draw_states.h"
#include "render/mesh.h"
#include "render/renderer.h"

// Draws the image of each blit child that is not hidden as an opaque quad, in layout order, so a
// later image covers an earlier one. The layout supplies the file names, the renderer loads each
// image and binds it at stage 0, and identity transforms put the plane's -1 to 1 corners on the
// target's edges. Depth writes are off for the whole loop.
void EffectBlit::Render() {
  if (!renderer || !renderer->device || !layout) return;
  using gfx::RenderState;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kOpaqueImage.With({{RenderState::ZWriteEnable, false}}));

  if (gfx::Failed(d.BeginScene())) return;
  d.SetTransform(gfx::TransformType::Projection,
                 math::MatrixPerspectiveFovLH(math::kPi / 2, renderer->projectionAspect, 1.0f, 10000.0f));

  const math::Matrix identity;
  const int count = layout->CountChildren("blit");
  for (int i = 0; i < count; ++i) {
    const LayoutElement& b = layout->GetChild("blit", i);
    // Only the value 1 hides a child.
    if (b.hide == 1) continue;
    d.SetTransform(gfx::TransformType::View, identity);
    d.SetTransform(gfx::TransformType::World, identity);
    d.SetTransform(gfx::TransformType::Projection, identity);
    const std::string& file = b.GetString("file");
    TextureEntry* image = renderer->LoadTexture(file);
    if (!image) {
      // The image loader has already warned, naming the file and the reason.
      os::DebugPrintf("blit: image \"%s\" did not load; it is not drawn\n", file.c_str());
      continue;
    }
    renderer->SetTexture(image, 0);
    DrawPlane(1.0f);
  }
  d.EndScene();
}
