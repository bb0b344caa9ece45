// GPU particles at 1280 x 720: one pixsim step over three double-buffered 1024 x 1024
// A32B32G32R32F state targets (the sample's attractor flow) and one forward pixpart draw of
// the particles, for 65,536 and 1,048,576 particles.
//
// BM_ParticleFrameGl runs on the real GL device (llvmpipe here) and waits for the GPU every
// frame: its time is what a particle frame costs the player. On llvmpipe the vertex and
// pixel work is CPU work of the driver, so it grows with the count there.
// BM_ParticleFrameCpu runs the same frame on the recording device: the system's own CPU
// work per frame (parameters, state, one draw call per 4096 particles), which must not grow
// with the particle count beyond those draw calls.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "animation/sync_device.h"
#include "effects/effect_classes.h"
#include "sample_gl_setup.h"
#include "effects/effect_pix_particles.h"
#include "effects/effect_pix_sim.h"
#include "layout/layout.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr int kState = 1024;
const char* kTargets[3] = {"bench_pos", "bench_vel", "bench_col"};

// An effect class fed from XML text.
template <class E>
struct Fed : E {
  explicit Fed(const std::string& xml) {
    this->startTime = 0.0f;
    this->endTime = 1000.0f;
    this->layout = std::make_unique<Layout>(this);
    this->layout->ReadLayoutFromText("", "fx/bench.xml", xml.data(), xml.size());
  }
};

struct Frame {
  Renderer* r = nullptr;
  std::unique_ptr<Fed<EffectPixSim>> sim;
  std::unique_ptr<Fed<EffectPixParticles>> parts;
  TextureEntry* scene = nullptr;
  TextureEntry* cur[3] = {};
  TextureEntry* prev[3] = {};

  void Load(Renderer& renderer, int particles) {
    r = &renderer;
    for (int i = 0; i < 3; ++i) {
      prev[i] = r->CreateRenderTarget(kState, kState, std::string(kTargets[i]) + "_prev", false,
                                      gfx::Format::A32B32G32R32F);
      cur[i] = r->CreateRenderTarget(kState, kState, kTargets[i], false, gfx::Format::A32B32G32R32F);
      r->FillRenderTarget(prev[i], 0);
      r->FillRenderTarget(cur[i], 0);
    }
    scene = r->CreateRenderTarget(kW, kH, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
    const int rows = (particles + kState - 1) / kState;
    sim = std::make_unique<Fed<EffectPixSim>>(
        "<fx type=\"pixsim\"><pixsim><shader>shaders/particle_flow.h</shader>"
        "<texture><shader_name>g_tPos</shader_name><file>bench_pos_prev</file></texture>"
        "<texture><shader_name>g_tVel</shader_name><file>bench_vel_prev</file></texture>"
        "<param><shader_name>g_flowCentre</shader_name><value>0, 3.4, 0, 1.5</value></param>"
        "<param><shader_name>g_flowRows</shader_name><value>" + std::to_string(rows) + "</value></param>"
        "<param><shader_name>g_stateSize</shader_name><value>1024, 1024</value></param></pixsim></fx>");
    // input_lines counts rows of the window's width.
    const std::string lines = std::to_string(static_cast<double>(particles) / kW);
    parts = std::make_unique<Fed<EffectPixParticles>>(
        "<fx type=\"pixpart\"><pixpart><image>images/particle.png</image><height></height>"
        "<input>bench_pos_prev</input><input_vel>bench_vel_prev</input_vel><input_col>bench_col_prev</input_col>"
        "<input_lines>" + lines + ", 0</input_lines><color>1, 1, 1, 1</color><size>0.01</size>"
        "<aspect>1, 1, 0.05, 0</aspect></pixpart></fx>");
    sim->Load();
    parts->Load();
    ResetSceneState();
    sceneCamera.eye = {-7.5f, 5, -9};
    sceneCamera.lookAt = {0, 3.3f, 0};
    sceneCamera.up = {0, 1, 0};
    sceneCamera.fov = 0.28f;
  }
  // What the timeline does for the two entries: bind, draw, swap the state, then the particles.
  void Run(float now) {
    sim->SetTime(now, 0.016f);
    parts->SetTime(now, 0.016f);
    for (int i = 0; i < 3; ++i) r->SetRenderTarget(cur[i], i);
    sim->Render();
    r->RestoreBackBuffer();
    for (int i = 0; i < 3; ++i) {
      std::swap(prev[i]->texture, cur[i]->texture);
      std::swap(prev[i]->surface, cur[i]->surface);
    }
    r->SetRenderTarget(scene, 0);
    r->device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);
    parts->Render();
    r->RestoreBackBuffer();
  }
};

using GlSetup = benchsupport::SampleGl;

GlSetup& Gl() { return benchsupport::SampleGlSetup(); }

void BM_ParticleFrameGl(benchmark::State& state) {
  GlSetup& s = Gl();
  Frame f;
  f.Load(*s.renderer, static_cast<int>(state.range(0)));
  float now = 1.0f;
  // The first frames build the driver's shader variants; they are not what a frame costs.
  for (int i = 0; i < 3; ++i, now += 0.016f) {
    f.Run(now);
    s.renderer->device->WaitForGpu();
  }
  for (auto _ : state) {
    f.Run(now);
    s.renderer->device->WaitForGpu();
    now += 0.016f;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["particles"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ParticleFrameGl)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ParticleFrameCpu(benchmark::State& state) {
  os::SetBoxesEnabled(false);
  if (chdir(DP_SOURCE_DIR "/sample") != 0) std::abort();
  gfx::RecordingDevice dev;
  Renderer r(kW, kH, 16.0f / 9.0f, &dev, true);
  Renderer* previous = renderer;
  renderer = &r;
  InstallMeshSupport(r);
  r.OnResetDevice(nullptr);
  {
    Frame f;
    f.Load(r, static_cast<int>(state.range(0)));
    float now = 1.0f;
    for (auto _ : state) {
      f.Run(now);
      dev.ClearCalls();
      now += 0.016f;
    }
    f.Run(now);
    state.counters["draws"] = static_cast<double>(dev.CallsStartingWith("DrawPrimitive(").size());
    state.counters["particles"] = static_cast<double>(state.range(0));
  }
  renderer = previous;  // r frees its meshes when it goes
}
BENCHMARK(BM_ParticleFrameCpu)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

}  // namespace
