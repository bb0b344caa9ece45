// Effect files: a cold compile of a typical file and of every corpus file, and a cached
// load (goal: under 1 ms). Cold compiles include the compiler's child process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <memory>
#include <sstream>

#include "platform/fx/effect.h"
#include "platform/fx/program_cache.h"
#include "platform/gfx/gl_device.h"
#include "platform/os/window.h"

namespace {

std::string Fixture() {
  std::ifstream f(std::string(DP_TEST_DATA) + "/fx/basic.fx", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::pair<std::string, std::string>> Corpus() {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto& e : std::filesystem::directory_iterator(std::string(DP_TEST_DATA) + "/fx/corpus")) {
    if (e.path().extension() != ".fx") continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str().rfind("// corpus: invalid", 0) == 0) continue;
    files.push_back({e.path().filename().string(), ss.str()});
  }
  std::sort(files.begin(), files.end());
  return files;
}

gfx::Device& TheDevice() {
  static std::unique_ptr<os::Window> window;
  static std::unique_ptr<gfx::GlDevice> device = [] {
    if (!os::InitVideo(true)) std::abort();
    window = os::Window::Create(os::WindowDesc());
    std::string error;
    auto d = gfx::GlDevice::Create(*window, gfx::PresentParameters(), &error);
    if (!d) std::abort();
    return d;
  }();
  return *device;
}

// Parse, HLSL -> SPIR-V -> GLSL and reflection of every pass; no GL link.
void BM_ColdCompile(benchmark::State& state) {
  std::string text = Fixture();
  for (auto _ : state) {
    fx::ProgramCache cache;
    std::string errors;
    auto e = cache.GetEffect(text, "basic.fx", &errors);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ColdCompile)->Unit(benchmark::kMillisecond);

// Every valid corpus file compiled cold, one after the other (the time per iteration is
// the whole corpus; the counter gives the files).
void BM_ColdCompileCorpus(benchmark::State& state) {
  auto files = Corpus();
  for (auto _ : state) {
    fx::ProgramCache cache;
    for (auto& [name, text] : files) {
      std::string errors;
      auto e = cache.GetEffect(text, name, &errors);
      benchmark::DoNotOptimize(e);
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ColdCompileCorpus)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same compile without the child process: what the isolation costs.
void BM_ColdCompileInProcess(benchmark::State& state) {
  std::string text = Fixture();
  for (auto _ : state) {
    fx::ProgramCache cache;
    cache.isolate = false;
    std::string errors;
    auto e = cache.GetEffect(text, "basic.fx", &errors);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ColdCompileInProcess)->Unit(benchmark::kMillisecond);

// Everything a first load costs, GL programs linked included.
void BM_ColdLoadWithLink(benchmark::State& state) {
  std::string text = Fixture();
  gfx::Device& device = TheDevice();
  for (auto _ : state) {
    fx::GlobalProgramCache().Clear();
    std::string errors;
    auto e = fx::Effect::Create(device, text, "basic.fx", &errors);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ColdLoadWithLink)->Unit(benchmark::kMillisecond);

// A second Shader loading a file another one already uses.
void BM_CachedLoad(benchmark::State& state) {
  std::string text = Fixture();
  gfx::Device& device = TheDevice();
  std::string errors;
  auto keep = fx::Effect::Create(device, text, "basic.fx", &errors);
  for (auto _ : state) {
    auto e = fx::Effect::Create(device, text, "basic.fx", &errors);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_CachedLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
