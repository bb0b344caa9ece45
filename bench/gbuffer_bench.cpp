// DrawMeshHierarchy per mesh container, visible and culled, and DrawMeshRepeated of a
// 100 x 100 grid, on a real GL device. Goals: a culled container costs well under 100 ns
// (only its statistics), and a grid is one draw call whatever its size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/loaded_files.h"
#include "layout/layout.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"

namespace {

// Sets the row's length, the draw count the visible case expects and the divisor of the
// per-container figure, so the three stay in step.
constexpr int kContainers = 100;

// A text .x with kContainers sibling frames one unit apart, each holding a small cube with
// one plain material.
std::string RowOfCubes() {
  // Every frame gets this same text. The counts are part of the format: 8 vertices, 12 triangles,
  // 8 texture coordinates and 12 face entries that all pick material 0, so a change to the shape
  // has to change them too.
  std::string cube =
      " Mesh C {\n  8;\n  -0.2;-0.2;-0.2;,0.2;-0.2;-0.2;,-0.2;0.2;-0.2;,0.2;0.2;-0.2;,"
      "-0.2;-0.2;0.2;,0.2;-0.2;0.2;,-0.2;0.2;0.2;,0.2;0.2;0.2;;\n  12;\n"
      "  3;0,2,3;,3;0,3,1;,3;4,7,6;,3;4,5,7;,3;0,4,6;,3;0,6,2;,3;1,3,7;,3;1,7,5;,3;2,6,7;,3;2,7,3;,"
      "3;0,1,5;,3;0,5,4;;\n"
      "  MeshTextureCoords {\n   8;\n   0;0;,1;0;,0;1;,1;1;,0;0;,1;0;,0;1;,1;1;;\n  }\n"
      "  MeshMaterialList {\n   1;\n   12;\n   0,0,0,0,0,0,0,0,0,0,0,0;\n"
      "   Material {\n    1;1;1;1;;\n    16;\n    0;0;0;;\n    0;0;0;;\n   }\n  }\n }\n";
  std::string x = "xof 0303txt 0032\nFrame Row {\n";
  for (int i = 0; i < kContainers; ++i) {
    // The %d in the matrix's last row is the x offset, which centres the row: frame 0 sits at x =
    // -50 and frame 99 at x = 49.
    char head[160];
    std::snprintf(head, sizeof head, "Frame F%d {\n FrameTransformMatrix {\n  1,0,0,0,0,1,0,0,0,0,1,0,%d,0,0,1;;\n }\n",
                  i, i - kContainers / 2);
    x += head + cube + "}\n";
  }
  return x + "}\n";
}

// The grid layout's time base: any time inside a long span, so its values have weight 1.
class Owner : public LayoutOwner {
 public:
  float LayoutLocalTime() const override { return 1.0f; }
  float LayoutStartTime() const override { return 0.0f; }
  float LayoutEndTime() const override { return 100.0f; }
  void BindOnTrack(SyncTrack&) override {}
};

struct Scene {
  Owner owner;
  std::unique_ptr<os::Window> window;
  std::unique_ptr<Renderer> render;
  // Both pointers stay null when the constructor returns early, which is how Ok() recognises a
  // failed setup.
  MeshEntry* row = nullptr;
  MeshEntry* cube = nullptr;
  std::unique_ptr<Layout> grid;
  // Path of the temporary .x file, not a folder. It stays empty until just before the file is
  // written, so the destructor has nothing to remove after an early return.
  std::string dir;
  std::filesystem::path oldDir;

  Scene() {
    os::SetBoxesEnabled(false);
    SetLoadLogPath("/dev/null");
    if (!os::InitVideo(true)) return;
    os::WindowDesc desc;
    desc.width = 256;
    desc.height = 144;
    window = os::Window::Create(desc);
    if (!window) return;
    render = std::make_unique<Renderer>(256, 144, 256.0f / 144.0f, nullptr, true);
    renderer = render.get();
    if (render->InitDevice(window.get()) != 0) return;
    // The G-buffer effect file is found relative to the sample's working directory.
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(DP_SOURCE_DIR "/sample");
    dir = "/tmp/bench_gbuffer_" + std::to_string(getpid()) + ".x";
    std::ofstream(dir, std::ios::binary) << RowOfCubes();
    row = GetMesh(LoadMesh(dir));
    cube = GetMesh(LoadMesh(DP_TEST_DATA "/effects/x/cube.x"));
    const std::string xml =
        "<fx><mesh><repeat><width>100</width><height>100</height><shader_name>g_grid</shader_name></repeat></mesh></fx>";
    grid = std::make_unique<Layout>(&owner);
    grid->ReadLayoutFromText("", "grid.xml", xml.data(), xml.size());
  }
  ~Scene() {
    grid.reset();
    render.reset();  // with its G-buffer pass and meshes, while it is still the installed one
    renderer = nullptr;
    window.reset();
    if (!dir.empty()) std::remove(dir.c_str());
    if (!oldDir.empty()) std::filesystem::current_path(oldDir);
  }
  bool Ok() const { return row && cube && GBufferPass::Instance(); }
};

// Built on the first call and shared by all three benchmarks. A failed setup is not retried, so
// each of them then skips with an error.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The camera stands at z = -150 looking towards +z. With the 45 degree vertical field of view
// below, the picture is about 110 units to each side at z = 0, so a row from -50 to 49 fits whole.
const math::Matrix kView = math::MatrixLookAtLH({0, 0, -150}, {0, 0, 0}, {0, 1, 0});
const math::Matrix kProjection = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 16.0f / 9.0f, 1.0f, 10000.0f);

// `at` places the whole row: in front of the camera (all visible) or behind it, to the side
// (all culled).
void DrawRow(benchmark::State& state, const math::Vector3& at, int expectDrawn) {
  Scene& s = TheScene();
  if (!s.Ok()) {
    state.SkipWithError("no GL device");
    return;
  }
  GBufferPass& pass = *GBufferPass::Instance();
  pass.Begin(true);
  pass.SetTechnique("bump");
  const math::Matrix world = math::MatrixTranslation(at);
  for (auto _ : state) {
    // Cleared in every iteration, so the check after the loop sees the count of the last one
    // alone: 100 or 0, not a running total.
    ClearMeshStatistics();
    runningFrameCounter = 0;
    DrawMeshHierarchy(s.row, world, kView, kProjection, {}, true);
  }
  pass.EndTechnique();
  pass.End();
  // Presenting and waiting come after the timed loop, so the figure is the cost of issuing the
  // draws, and queued GPU work does not spill into the next benchmark.
  renderer->device->Present();
  renderer->device->WaitForGpu();
  if (meshStats.meshesDrawn != expectDrawn) state.SkipWithError("unexpected visibility");
  state.SetItemsProcessed(state.iterations() * kContainers);
  // Rate and invert together give seconds per container: 5 us for a row of 100 is reported as 50n.
  state.counters["ns_per_container"] = benchmark::Counter(static_cast<double>(state.iterations() * kContainers),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                          benchmark::Counter::OneK::kIs1000);
}

void BM_DrawMeshHierarchyVisible(benchmark::State& state) { DrawRow(state, {0, 0, 0}, kContainers); }
// Moves the row to x = 450 to 549 and z = -200, 50 units behind the camera.
void BM_DrawMeshHierarchyCulled(benchmark::State& state) { DrawRow(state, {500, 0, -200}, 0); }

void BM_DrawMeshRepeated100x100(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.Ok()) {
    state.SkipWithError("no GL device");
    return;
  }
  GBufferPass& pass = *GBufferPass::Instance();
  const LayoutElement& element = s.grid->GetChild("mesh", 0);
  pass.Begin(true);
  pass.SetTechnique("bump");
  uint32_t draws = 0;
  for (auto _ : state) {
    const uint32_t before = renderer->device->GetFrameCounters().draws;
    ClearMeshStatistics();
    // One container: one grid of 10,000 instances per iteration.
    DrawMeshRepeated(s.cube, math::MatrixScaling(0.2f, 0.2f, 0.2f), kView, kProjection, {}, element, false);
    // Taken as a difference around the one call, so draws made elsewhere do not count.
    draws = renderer->device->GetFrameCounters().draws - before;
    // The GPU is drained in every iteration but off the clock, so grids of 10,000 instances do not
    // queue up and slow later calls.
    state.PauseTiming();
    renderer->device->Present();
    renderer->device->WaitForGpu();
    pass.Begin(false);
    state.ResumeTiming();
  }
  pass.EndTechnique();
  pass.End();
  state.counters["draw_calls_per_grid"] = static_cast<double>(draws);
  state.counters["instances"] = static_cast<double>(meshStats.meshesDrawn);
}

// Row times cover all 100 containers, so 100 ns per container corresponds to 10 us here.
BENCHMARK(BM_DrawMeshHierarchyVisible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMeshHierarchyCulled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawMeshRepeated100x100)->Unit(benchmark::kMicrosecond);

}  // namespace
