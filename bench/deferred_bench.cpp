// Cost of the deferred picture at 1280 x 720: one mixer frame (occlusion at half size, four
// blur passes, eight lights) over a filled G-buffer, and one whole frame of the sample demo
// (camera, lights, meshes, mixer, tone mapping). Each iteration waits for the GPU, so the
// time is what a frame costs the player.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "demo/timeline.h"
#include "effects/effect_classes.h"
#include "effects/effect_deferred_mixer.h"
#include "layout/layout.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "sample_gl_setup.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

using Setup = benchsupport::SampleGl;

// One window and renderer for the run, working in the sample folder.
Setup& Get() { return benchsupport::SampleGlSetup(); }

// The mixer fed from XML text, drawing into the scene target.
class BenchMixer : public EffectDeferredMixer {
 public:
  explicit BenchMixer(const std::string& xml) {
    startTime = 0.0f;
    endTime = 100.0f;
    layout = std::make_unique<Layout>(this);
    layout->ReadLayoutFromText("", "fx/bench_mixer.xml", xml.data(), xml.size());
    targets = {{"rt16b_buffer0", gfx::Format::A16B16G16R16F}};
  }
};

void BM_MixerFrame1280x720(benchmark::State& state) {
  Setup& s = Get();
  gfx::Device& d = *s.renderer->device;
  // The G-buffer: a wall across the whole view, 10 units away.
  Shader fill;
  fill.Load(DP_TEST_DATA "/effects/gbuffer_fill.fx");
  GBufferPass* g = GBufferPass::Instance();
  g->view = math::Matrix();
  d.BeginScene();
  g->Begin(true);
  BeginFullScreenPass(d, fill, "Fill");
  FinishFullScreenPass(fill, [] { DrawPlane(1.0f); });
  g->End();
  d.EndScene();

  const int lights = static_cast<int>(state.range(0));
  const std::string occlusion = state.range(1) ? "1" : "0";
  BenchMixer mixer(
      "<fx type=\"dfmix\"><dfmix><ao_enable>" + occlusion + "</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>" + std::to_string(state.range(2)) + "</ao_blur_loops>"
      "<ao_resdiv>2</ao_resdiv><ao_blur_res_div>2</ao_blur_res_div><ambience>1</ambience><ao_area>1.5</ao_area>"
      "<ao_pow>1</ao_pow><ao_darkness>1</ao_darkness><ambience_map>images/ambience.png</ambience_map>"
      "<env_map>images/env.png</env_map></dfmix></fx>");
  mixer.Load();
  ResetSceneState();
  sceneCamera.fov = 0.25f;
  for (int i = 0; i < lights; ++i) {
    SceneLight l;
    l.position = {-3.5f + i, (i % 3) - 1.0f, 8.0f, 1.0f};
    l.color = {1.0f, 0.8f, 0.6f, 1.0f};
    l.intensity = 1.5f;
    l.distance = 4.0f;
    l.ss_size = 2.5f;
    l.lightball_size = 0.3f;
    l.lightball_sharpness = 3.0f;
    sceneLights.push_back(l);
  }
  TextureEntry* scene = s.renderer->CreateRenderTarget(kW, kH, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  for (auto _ : state) {
    s.renderer->SetRenderTarget(scene, 0);
    d.Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    mixer.Render();
    s.renderer->RestoreBackBuffer();
    d.WaitForGpu();
  }
  ResetSceneState();
}
// Arguments: lights, occlusion on, blur loops. The first is the goal case; the others split its cost.
BENCHMARK(BM_MixerFrame1280x720)
    ->Args({8, 1, 4})
    ->Args({0, 1, 4})
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->ArgNames({"lights", "ao", "blur"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SampleFrame1280x720(benchmark::State& state) {
  Setup& s = Get();
  Timeline timeline;
  if (!timeline.Load("timeline.txt")) {
    state.SkipWithError("sample/timeline.txt did not load");
    return;
  }
  float now = 2.0f;
  for (auto _ : state) {
    benchsupport::DrawTimelineFrame(s, timeline, now, 0.04f);
    now += 0.04f;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
