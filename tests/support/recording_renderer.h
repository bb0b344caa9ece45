// A Renderer drawing on a RecordingDevice, installed as the one `renderer` for as long as
// it lives: what the renderer, mesh, text and effect unit tests set up before anything else.
// The renderer frees what was made on its device (G-buffer pass, meshes, text state) itself
// when it goes, before the device.
#pragma once

#include "platform/gfx/recording_device.h"
#include "render/renderer.h"

class RecordingRenderer {
 public:
  RecordingRenderer(int width, int height, float projectionAspect, bool windowed = true,
                    const gfx::PresentParameters& params = gfx::RecordingDevice::DefaultParameters())
      : device(params), r(width, height, projectionAspect, &device, windowed) {
    renderer = &r;
  }
  ~RecordingRenderer() {
    if (renderer == &r) renderer = nullptr;
  }
  RecordingRenderer(const RecordingRenderer&) = delete;
  RecordingRenderer& operator=(const RecordingRenderer&) = delete;

  gfx::RecordingDevice device;
  Renderer r;
};
