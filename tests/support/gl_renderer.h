// A Renderer on a real GL device, made on a window of SDL's offscreen driver (a GL 4.5
// context on Mesa, no display needed) and installed as the one `renderer` for as long as it
// lives: what the pixel tests of the renderer, the effects, the games and the overlay set up
// before anything else: the counterpart of RecordingRenderer for tests that read pictures
// back.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/window.h"
#include "render/mesh.h"
#include "render/renderer.h"

// A width x height window on the offscreen driver; null (and the test failed) without one.
inline std::unique_ptr<os::Window> OffscreenWindow(int width, int height) {
  if (!os::InitVideo(true)) {
    ADD_FAILURE() << "no offscreen video driver";
    return nullptr;
  }
  os::WindowDesc desc;
  desc.width = width;
  desc.height = height;
  std::unique_ptr<os::Window> window = os::Window::Create(desc);
  if (!window) ADD_FAILURE() << "no offscreen window";
  return window;
}

class GlRenderer {
 private:
  std::unique_ptr<Renderer> owned_;

 public:
  // A width x height renderer whose device is made on `window`, which must outlive it. With
  // `meshes` its device resets load the plane (InstallMeshSupport), as the player's do.
  // Ok() tells whether the device was made (the test has failed when not).
  GlRenderer(os::Window& window, int width, int height, float projectionAspect, bool meshes = true)
      : owned_(std::make_unique<Renderer>(width, height, projectionAspect, nullptr, true)), r(*owned_) {
    renderer = &r;
    if (meshes) InstallMeshSupport(r);
    ok_ = r.InitDevice(&window) == 0;
    if (!ok_) ADD_FAILURE() << "no GL device on the offscreen window";
  }
  // The renderer frees what was made on its device (G-buffer pass, meshes, text state) while
  // it is still the installed one, and is uninstalled after.
  ~GlRenderer() {
    Renderer* self = owned_.get();
    owned_.reset();
    if (renderer == self) renderer = nullptr;
  }
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  bool Ok() const { return ok_; }

  Renderer& r;

 private:
  bool ok_ = false;
};
