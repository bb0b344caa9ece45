// Loading a 100,000-face text .x file (goal: well under 150 ms), side by side with
// Assimp's import of the same bytes without post-processing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xfile/x_reader.h"
#include "x_grid_text.h"

#ifdef DP_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// 224 × 224 quads as triangle pairs: 100,352 faces, 50,625 vertices.
const std::string& File() {
  // Built on the first call and kept until exit, so both benchmarks can hold references to one
  // text. They call this before their loops, which keeps generation out of the timing.
  static const std::string text = xfile_test::GridXText(224, true);
  return text;
}

void BM_ReadXFileText100kFaces(benchmark::State& state) {
  const std::string& text = File();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    xfile::ReadResult r = xfile::ReadXFile(bytes, "grid.x");
    // The mesh is looked at only after ok() holds, and the face count catches a partial read.
    if (!r.ok() || r.scene.meshes[0].FaceCount() != 100352) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadXFileText100kFaces)->Unit(benchmark::kMillisecond);

#ifdef DP_HAVE_ASSIMP
void BM_AssimpImportText100kFaces(benchmark::State& state) {
  const std::string& text = File();
  for (auto _ : state) {
    // The importer owns the scene it returns, so the pointer is valid only within this iteration,
    // and freeing the scene is part of the measured time.
    Assimp::Importer importer;
    // With no file name to go by, the last argument hints at the format.
    const aiScene* s = importer.ReadFileFromMemory(text.data(), text.size(), 0, "x");
    if (!s) state.SkipWithError(importer.GetErrorString());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_AssimpImportText100kFaces)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
