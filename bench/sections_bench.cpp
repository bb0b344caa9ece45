// Cost of each section of the sample demo at 1280 x 720: the whole timeline drawn at a
// second inside the section, advancing 1/60 s a frame over the half second after it (so
// the particle flow runs and the cameras move), waiting for the GPU every frame. The fps
// counter is what a frame of that section allows; the frame budget is 30. cpu_ms is the CPU
// time of the whole process per frame (every driver thread included): on a shared machine
// it moves far less with the load than the wall time does.
//   bench_sections --benchmark_filter=godrays
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>

#include "demo/timeline.h"
#include "games/game_classes.h"
#include "render/renderer.h"
#include "sample_gl_setup.h"

namespace {

struct Section {
  const char* name;
  float second;
};

constexpr Section kSections[] = {
    {"title", 4.0f},         {"room", 12.0f},          {"figures", 20.0f},         {"light_show", 28.0f},
    {"glow", 36.0f},         {"dof", 44.0f},           {"godrays", 52.0f},         {"particles_start", 57.0f},
    {"particles", 60.0f},    {"particles_late", 68.0f}, {"cubicle", 76.0f},        {"arena", 84.0f},
    {"end", 92.0f},
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_Section(benchmark::State& state, float second) {
  benchsupport::SampleGl& s = benchsupport::SampleGlSetup();
  static const bool games = (RegisterGameClasses(), true);
  (void)games;
  Timeline timeline;
  if (!timeline.Load("timeline.txt")) {
    state.SkipWithError("sample/timeline.txt did not load");
    return;
  }
  auto frame = [&](float now) { benchsupport::DrawTimelineFrame(s, timeline, now, 1.0f / 60.0f); };
  // A few frames first, so the targets exist and the particle flow has its live rows.
  for (int i = 0; i < 4; ++i) frame(second - 0.1f + 0.025f * static_cast<float>(i));
  int64_t n = 0;
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) frame(second + std::fmod(static_cast<float>(n++) / 60.0f, 0.5f));
  const double cpu = ProcessCpuSeconds() - cpu0;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_ms"] = cpu * 1000.0 / static_cast<double>(std::max<int64_t>(n, 1));
}

const bool registered = [] {
  for (const Section& sec : kSections)
    benchmark::RegisterBenchmark(sec.name, BM_Section, sec.second)->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}();

}  // namespace
