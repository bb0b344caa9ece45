// LoadMesh of a 100,000-face text .x: what a hierarchy load costs beyond the reader
// (bench_xfile measures the reader alone, beside Assimp).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/loaded_files.h"
#include "platform/gfx/recording_device.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "x_grid_text.h"

namespace {

// 224 x 224 quads as triangle pairs: 100,352 faces, 50,625 vertices.
// Removed at exit; a plain buffer so it outlives every static destructor.
char g_gridPath[64];

const char* GridPath() {
  if (!g_gridPath[0]) {
    std::snprintf(g_gridPath, sizeof g_gridPath, "/tmp/bench_mesh_grid_%d.x", static_cast<int>(::getpid()));
    std::ofstream(g_gridPath, std::ios::binary) << xfile_test::GridXText(224, true);
    std::atexit([] { std::remove(g_gridPath); });
  }
  return g_gridPath;
}

void BM_LoadMeshText100kFaces(benchmark::State& state) {
  SetLoadLogPath("/dev/null");
  gfx::RecordingDevice device;
  Renderer r(64, 64, 1.0f, &device, true);
  renderer = &r;
  const std::string path = GridPath();
  for (auto _ : state) {
    MeshEntry* e = GetMesh(LoadMesh(path));
    if (!e || !e->frameRoot) state.SkipWithError("load failed");
    state.PauseTiming();
    UnloadMeshes();
    state.ResumeTiming();
  }
  renderer = nullptr;
}
BENCHMARK(BM_LoadMeshText100kFaces)->Unit(benchmark::kMillisecond);

}  // namespace
