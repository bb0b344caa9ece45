// render/loading_screen: loading picture and preload loaders.
#include "render/loading_screen.h"

#include "platform/gfx/device.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/mesh.h"
#include "render/renderer.h"

// Renders one complete frame outside the normal drawing, from clear to present, and does nothing
// without a renderer and its device.
void ShowLoadingScreen(const std::string& texturePath) {
  using namespace gfx;
  if (!renderer || !renderer->device) return;
  Device& d = *renderer->device;
  TextureEntry* image = renderer->LoadTexture(texturePath);
  d.Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
  ApplyStartStates(d, start_states::kOpaqueImage);
  // If the scene cannot begin, the cleared black buffer is still presented.
  if (!Failed(d.BeginScene())) {
    SetIdentityTransforms(d);
    renderer->SetTexture(image, 0);
    // DrawMesh rebinds stage 0 for a plane material that has its own texture, so the image shows
    // only where there is none.
    DrawPlane(1.0f);
    d.EndScene();
  }
  d.Present();
}

// The index is dropped; the mesh stays in the renderer's list under its path, where a later
// LoadMesh finds it.
void PreloadMesh(const std::string& name) { LoadMesh(name); }

void PreloadTexture(const std::string& name) {
  if (renderer) renderer->LoadTexture(name);
}

void PresentLastPicture() {
  if (renderer && renderer->device) renderer->device->Present();
}
