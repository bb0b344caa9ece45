// 60 overlay lines per frame: what the text calls cost the CPU and how many draw calls
// they make. Goal: well under 0.2 ms of CPU per frame and one draw call per debug line
// (which draws its text twice: shadow and colour), so at most one per text call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "layout/config_store.h"
#include "platform/gfx/forwarding_device.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/window.h"
#include "render/renderer.h"
#include "render/text.h"

namespace {

constexpr int kLines = 60;

// The overlay's kind of lines: effect lists and counters.
const std::string& LineText(int i) {
  static std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    char buf[128];
    for (int k = 0; k < kLines; ++k) {
      std::snprintf(buf, sizeof buf, "mesh_view: fx/scene_%02d.xml %3.3f / %3.2f", k, k * 1.25, 10.0 + k);
      v.push_back(buf);
    }
    return v;
  }();
  return lines[static_cast<size_t>(i)];
}

void LoadConfig() {
  static bool done = [] {
    auto dir = std::filesystem::temp_directory_path() / "dp_bench_text";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.xml") << "<config><debug_info>1</debug_info></config>";
    configStore.ReadConfig(dir.string() + "/", "config.xml");
    return true;
  }();
  (void)done;
}

void Overlay() {
  for (int i = 0; i < kLines; ++i) DrawDebugInfo(LineText(i), 4 + i % 50, 0xFFAAFFAA, false, 30, 10, 1);
}

// Counts the draw calls that reach the device.
class CountingDevice : public gfx::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  gfx::Result DrawIndexedPrimitiveUP(gfx::PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                     uint32_t primitiveCount, const void* indices, gfx::IndexFormat format,
                                     const void* vertices, uint32_t stride) override {
    ++draws;
    return ForwardingDevice::DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount, indices, format,
                                                    vertices, stride);
  }
  int64_t draws = 0;
};

// A device that takes the text calls' state changes and draws and does nothing with them
// (the rest goes to a recording device): the CPU cost of the text code alone.
class QuietDevice : public CountingDevice {
 public:
  using CountingDevice::CountingDevice;
  void SetRenderState(gfx::RenderState, uint32_t) override {}
  void SetTextureStageState(int, gfx::StageState, uint32_t) override {}
  void SetSamplerState(int, gfx::SamplerState, uint32_t) override {}
  gfx::Result SetTexture(int, gfx::TextureHandle) override { return gfx::kOk; }
  void SetProgram(gfx::ProgramHandle) override {}
  void SetFVF(uint32_t) override {}
  gfx::Result BeginScene() override { return gfx::kOk; }
  gfx::Result EndScene() override { return gfx::kOk; }
  gfx::Result DrawIndexedPrimitiveUP(gfx::PrimitiveType, uint32_t, uint32_t, uint32_t, const void*, gfx::IndexFormat,
                                     const void*, uint32_t) override {
    ++draws;
    return gfx::kOk;
  }
};

void Report(benchmark::State& state, int64_t draws) {
  double frames = static_cast<double>(state.iterations());
  state.counters["draws_per_frame"] = static_cast<double>(draws) / frames;
  state.counters["draws_per_text_call"] = static_cast<double>(draws) / (frames * 2.0 * kLines);
}

// The whole frame on llvmpipe: the CPU time includes the driver's share of the draws
// (vertex processing and binning run on the calling thread there).
void BM_Overlay60LinesGl(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  LoadConfig();
  if (!os::InitVideo(true)) {
    state.SkipWithError("no video");
    return;
  }
  os::WindowDesc desc;
  desc.width = 64;
  desc.height = 64;
  auto window = os::Window::Create(desc);
  gfx::PresentParameters pp;
  pp.backBufferWidth = 1280;
  pp.backBufferHeight = 720;
  std::string error;
  std::unique_ptr<gfx::GlDevice> gl = window ? gfx::GlDevice::Create(*window, pp, &error) : nullptr;
  if (!gl) {
    state.SkipWithError("no GL device");
    return;
  }
  CountingDevice d(gl.get());
  auto r = std::make_unique<Renderer>(1280, 720, 16.0f / 9.0f, &d, true);
  r->InitDevice(nullptr);
  renderer = r.get();
  Overlay();  // glyphs rasterised once, as after the first frame of a run
  d.Present();
  d.WaitForGpu();
  d.draws = 0;
  for (auto _ : state) {
    Overlay();
    state.PauseTiming();
    d.Present();
    d.WaitForGpu();
    state.ResumeTiming();
  }
  Report(state, d.draws);
  renderer = nullptr;
  r.reset();
}
BENCHMARK(BM_Overlay60LinesGl)->Unit(benchmark::kMicrosecond);

// The text code alone: layout, glyph lookup, batching, state bookkeeping.
void BM_Overlay60LinesTextCodeOnly(benchmark::State& state) {
  LoadConfig();
  gfx::PresentParameters pp;
  pp.backBufferWidth = 1280;
  pp.backBufferHeight = 720;
  gfx::RecordingDevice recording(pp);
  QuietDevice d(&recording);
  Renderer r(1280, 720, 16.0f / 9.0f, &d, true);
  r.InitDevice(nullptr);
  renderer = &r;
  int64_t quads = 0;
  SetTextDrawObserver([&quads](const TextDrawCall& c) { quads += c.glyphs; });
  Overlay();
  SetTextDrawObserver(nullptr);
  recording.ClearCalls();
  d.draws = 0;
  for (auto _ : state) Overlay();
  Report(state, d.draws);
  state.counters["glyph_quads_per_frame"] = static_cast<double>(quads);
  renderer = nullptr;
}
BENCHMARK(BM_Overlay60LinesTextCodeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
