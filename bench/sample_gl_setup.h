// The GL set-up the effect benchmarks share: one headless window, renderer and sync device
// at 1280 x 720 for the whole run, working in the sample folder, with the effect classes
// installed. Made on first use and kept until the process ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "animation/sync_device.h"
#include "demo/timeline.h"
#include "effects/effect_classes.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace benchsupport {

constexpr int kSampleWidth = 1280;
constexpr int kSampleHeight = 720;

struct SampleGl {
  std::unique_ptr<os::Window> window;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<SyncDevice> sync;
};

inline SampleGl& SampleGlSetup() {
  static SampleGl* s = [] {
    auto* st = new SampleGl();
    os::SetBoxesEnabled(false);
    // DP_BENCH_SAMPLE names another copy of the sample (say, the one of an earlier commit),
    // so one build can measure the data files before and after a change.
    const char* sample = std::getenv("DP_BENCH_SAMPLE");
    if (chdir(sample && *sample ? sample : DP_SOURCE_DIR "/sample") != 0) std::abort();
    os::InitVideo(true);
    os::WindowDesc d;
    d.width = kSampleWidth;
    d.height = kSampleHeight;
    st->window = os::Window::Create(d);
    st->renderer = std::make_unique<Renderer>(kSampleWidth, kSampleHeight, 16.0f / 9.0f, nullptr, true);
    renderer = st->renderer.get();
    InstallMeshSupport(*st->renderer);
    if (st->renderer->InitDevice(st->window.get()) != 0) std::abort();
    st->sync = std::make_unique<SyncDevice>("sync");
    syncDevice = st->sync.get();
    RegisterEffectClasses();
    return st;
  }();
  renderer = s->renderer.get();
  return *s;
}

// One whole frame of a timeline at demo time `now` (advanced by `step`), as the player draws
// it, waiting for the GPU so the time taken is what the frame costs.
inline void DrawTimelineFrame(SampleGl& s, Timeline& timeline, float now, float step) {
  timeline.SetTime(now, step);
  timeline.UpdatePass();
  s.renderer->SetDefaultRenderStates();
  s.renderer->SetPictureBand();
  timeline.RenderPass();
  s.renderer->device->Present();
  s.renderer->device->WaitForGpu();
}

}  // namespace benchsupport
