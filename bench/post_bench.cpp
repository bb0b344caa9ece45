// Cost of the post effects at 1280 x 720: one frame of glow (half-size bright pass, four
// halves, four cross passes, mix), of depth of field (four passes) and of god rays (source,
// eight passes, mix) over a filled scene and G-buffer; and, for scale, one whole frame of
// the sample's first scene (camera, lights, meshes, mixer, tone mapping), which they add to.
// Each iteration waits for the GPU, so the time is what a frame costs the player.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "demo/timeline.h"
#include "effects/effect_classes.h"
#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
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

// The shared window and renderer, with a G-buffer wall 10 units away and a scene picture
// with bright spots (filled once).
Setup& Get() {
  Setup& s = benchsupport::SampleGlSetup();
  static bool filled = [&] {
    gfx::Device& dev = *s.renderer->device;
    Shader fill;
    fill.Load(DP_TEST_DATA "/effects/gbuffer_fill.fx");
    GBufferPass* g = GBufferPass::Instance();
    g->view = math::Matrix();
    dev.BeginScene();
    g->Begin(true);
    BeginFullScreenPass(dev, fill, "Fill");
    FinishFullScreenPass(fill, [] { DrawPlane(1.0f); });
    g->End();
    dev.EndScene();
    return true;
  }();
  (void)filled;
  return s;
}

// The effect fed from XML text.
template <class E>
class Bench : public E {
 public:
  explicit Bench(const std::string& xml) {
    this->startTime = 0.0f;
    this->endTime = 100.0f;
    this->layout = std::make_unique<Layout>(this);
    this->layout->ReadLayoutFromText("", "fx/bench_post.xml", xml.data(), xml.size());
  }
};

// A grey scene with a grid of bright spots, so every pass has work that shows.
void FillScene(Renderer& r, TextureEntry* scene) {
  gfx::Device& d = *r.device;
  r.SetRenderTarget(scene, 0);
  d.Clear(0, nullptr, gfx::kClearTarget, 0xFF404040u, 1.0f, 0);
  for (uint32_t y = 40; y < kH; y += 80)
    for (uint32_t x = 40; x < kW; x += 80) {
      d.SetViewport({x, y, 4, 4, 0.0f, 1.0f});
      d.Clear(0, nullptr, gfx::kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    }
  r.RestoreBackBuffer();
}

template <class E>
void Run(benchmark::State& state, const std::string& xml) {
  Setup& s = Get();
  ResetSceneState();
  sceneCamera.lookAt = {0, 0, 1};
  sceneCamera.up = {0, 1, 0};
  sceneCamera.fov = 0.25f;
  Bench<E> effect(xml);
  effect.Load();
  TextureEntry* scene = s.renderer->CreateRenderTarget(kW, kH, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  FillScene(*s.renderer, scene);
  for (auto _ : state) {
    effect.Render();
    s.renderer->RestoreBackBuffer();
    s.renderer->device->WaitForGpu();
  }
}

void BM_Glow4Halves1280x720(benchmark::State& state) {
  Run<EffectGlow>(state, "<fx type=\"glow\"><glow><resdiv>2</resdiv><iter>4</iter><halves>4</halves><exponent>1</exponent>"
                         "<low_limit>0.9</low_limit><pre_mul>1</pre_mul><size>2.5, 2.5</size><color>1, 1, 1</color>"
                         "<intensity>1</intensity></glow></fx>");
}
BENCHMARK(BM_Glow4Halves1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dof4Loops1280x720(benchmark::State& state) {
  Run<EffectDof>(state, "<fx type=\"dof\"><dof><blur_loops>4</blur_loops><blur_strength>5</blur_strength>"
                        "<blur_strength_loop_add>2</blur_strength_loop_add><current_pixel_weight>1</current_pixel_weight>"
                        "<param><shader_name>g_focus</shader_name><value>4, 1, 4, 1</value></param></dof></fx>");
}
BENCHMARK(BM_Dof4Loops1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GodRay8Loops1280x720(benchmark::State& state) {
  Run<EffectGodRay>(state, "<fx type=\"godray\"><godray><blur_loops>8</blur_loops><blur_strength>1.5</blur_strength>"
                           "<blur_strength_loop_add>0.12</blur_strength_loop_add>"
                           "<param><shader_name>g_rayLight</shader_name><value>0, 2, 100</value></param>"
                           "<param><shader_name>g_raySource</shader_name><value>0.5, 2, 0, 5</value></param>"
                           "</godray></fx>");
}
BENCHMARK(BM_GodRay8Loops1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame the post effects are measured against: the first scene at 9.5 s (after its title).
void BM_SampleFirstScene1280x720(benchmark::State& state) {
  Setup& s = Get();
  Timeline timeline;
  if (!timeline.Load("timeline.txt")) {
    state.SkipWithError("sample/timeline.txt did not load");
    return;
  }
  const float now = 9.5f;
  for (auto _ : state) benchsupport::DrawTimelineFrame(s, timeline, now, 0.0f);
}
BENCHMARK(BM_SampleFirstScene1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
