// Cost of reading a 2000-line timeline: the text alone, and a whole Load with
// its effect XML files, factory calls and ON tracks.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "demo/effect.h"
#include "demo/effect_factory.h"
#include "demo/timeline.h"
#include "platform/os/message.h"

namespace fs = std::filesystem;

namespace {

// Times two stages over the same generated text. One benchmark splits and parses it in memory. The
// other builds a scratch directory once, then loads a fresh timeline from it in each iteration.
// That load depends on process-wide state, namely the working directory, the sync device pointer
// and the registered effect factory, so the scene must outlive the loop and undoes all three
// afterwards.
constexpr int kLines = 2000;
constexpr int kFiles = 40;

// An effect that does nothing, so the benchmark measures the timeline.
class IdleEffect : public Effect {
 public:
  void Load() override {}
  void Update() override {}
  void Render() override {}
};

// The first line is a comment, so 2001 lines give 2000 entries. Entry 7, for example, names
// fx/e7.xml, starts at 3.500000, uses depth1 and has dbuf true.
std::string TimelineText() {
  std::string text = "// generated benchmark timeline\r\n";
  for (int i = 0; i < kLines; ++i) {
    text += "<effect fx=\"fx/e" + std::to_string(i % kFiles) + ".xml\" start=\"" + std::to_string(i * 0.5) +
            "\" length=\"4\" rt16b=\"rt16b_buffer0\" rt32b1=\"depth" + std::to_string(i % 3) +
            "\" clear=\"3\" dbuf=\"" + (i % 7 == 0 ? "true" : "false") + "\"/> /* entry " + std::to_string(i) +
            " */\r\n";
  }
  return text;
}

// A scratch working directory with the timeline and its effect files.
struct Scene {
  fs::path oldDir, dir;
  std::string text;
  std::unique_ptr<SyncDevice> device;
  Scene() {
    os::SetBoxesEnabled(false);
    char tmpl[] = "/tmp/timeline_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    oldDir = fs::current_path();
    fs::create_directories(dir / "fx");
    for (int i = 0; i < kFiles; ++i)
      std::ofstream(dir / "fx" / ("e" + std::to_string(i) + ".xml"))
          << "<effect type=\"idle\">\n  <color>1, 0.5, 0.25, 1</color>\n  <speed start=\"1\" end=\"3\">2</speed>\n</effect>\n";
    text = TimelineText();
    std::ofstream(dir / "timeline.txt", std::ios::binary) << text;
    // The relative paths used by the load resolve from here; oldDir had to be saved first.
    fs::current_path(dir);
    device = std::make_unique<SyncDevice>("sync");
    syncDevice = device.get();
    RegisterTestEffect("idle", [] { return std::make_unique<IdleEffect>(); });
  }
  ~Scene() {
    // The global pointer does not own the device, so it is cleared before the member is destroyed.
    syncDevice = nullptr;
    ClearTestEffects();
    fs::current_path(oldDir);
    fs::remove_all(dir);
  }
};

void BM_ParseTimelineText(benchmark::State& state) {
  const std::string text = TimelineText();
  for (auto _ : state) {
    size_t entries = 0;
    for (const std::string& line : SplitTimelineLines(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
      TimelineEntry entry;
      entries += ParseTimelineEntry(line, entry);
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseTimelineText)->Unit(benchmark::kMillisecond);

void BM_LoadTimeline(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    Timeline timeline;
    // A wrong entry count would time different work, so it is reported as an error.
    if (!timeline.Load("timeline.txt") || timeline.Effects().size() != kLines) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(timeline.Effects().data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadTimeline)->Unit(benchmark::kMillisecond);

}  // namespace
