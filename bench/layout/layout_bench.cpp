// GetValue cost per call: nothing is cached, so every frame pays this for every
// parameter. Goals on this machine: a three-layer parameter under 1 us, a
// ten-point curve layer under 5 us.
#include <benchmark/benchmark.h>

#include <string>

#include "layout/layout.h"

namespace {

// Stands in for the effect that owns the layout: a fixed span of 0 to 20 s, with a local time that
// Run sets before each lookup.
struct BenchOwner : LayoutOwner {
  float local = 0.0f;
  float LayoutLocalTime() const override { return local; }
  float LayoutStartTime() const override { return 0.0f; }
  float LayoutEndTime() const override { return 20.0f; }
  void BindOnTrack(SyncTrack&) override {}
};

// The XML is parsed once, before the timed loop. The owner is declared first so that it outlives
// the layout holding its pointer. Time steps by 0.013 and wraps past 19, about 1,460 lookups a
// sweep, so the result averages over fades and loops and stays inside the owner's 20 s.
void Run(benchmark::State& state, const std::string& xml) {
  BenchOwner owner;
  Layout layout(&owner);
  layout.ReadLayoutFromText("", "fx/bench.xml", xml.data(), xml.size());
  float t = 0.0f;
  for (auto _ : state) {
    owner.local = t;
    benchmark::DoNotOptimize(layout.GetValue("color"));
    t += 0.013f;
    if (t > 19.0f) t = 0.0f;
  }
}

void BM_GetValueThreeLayers(benchmark::State& state) {
  Run(state,
      "<effect type=\"glow\"><size>2</size><amount>1</amount>"
      "<color>1,0.5,0.25,1</color>"
      "<color start=\"2\" end=\"12\" fadeIn=\"1\" fadeOut=\"2\" op=\"*\">0.5,0.5,0.5,1</color>"
      "<color loopEnd=\"3\" loop=\"-1\" clear=\"1\" fadeIn=\"0.5\" fadeInCurve=\"linear\">0,1,0,1</color>"
      "</effect>");
}
BENCHMARK(BM_GetValueThreeLayers);

// Points follow a fixed pattern, so each run measures the same curve: i = 4 gives "1,3,4".
void BM_GetValueTenPointCurve(benchmark::State& state) {
  std::string points;
  for (int i = 0; i < 10; ++i)
    points += "<point>" + std::to_string(i % 3) + "," + std::to_string((i * 7) % 5) + "," + std::to_string(i) +
              "</point>";
  Run(state, "<effect type=\"camera\"><color fadeIn=\"1\"><curve loop=\"-1\"><freq>1.5</freq><scale>1,2,1</scale>"
             "<points>" + points + "</points></curve></color></effect>");
}
BENCHMARK(BM_GetValueTenPointCurve);

}  // namespace
