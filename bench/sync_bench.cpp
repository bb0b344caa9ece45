// Sync track evaluation: every "$" parameter and every effect switch reads a
// track each frame, so GetTrackValue must stay cheap (goal: under 20 ns per
// evaluation on a 1000-key track).
#include <benchmark/benchmark.h>

#include <vector>

#include "animation/sync_device.h"

namespace {

SyncTrack KeyedTrack(int keys) {
  SyncTrack t;
  t.name = "bench";
  for (int i = 0; i < keys; ++i) t.keys.push_back({i * 8, static_cast<float>(i % 17), i % 4});
  return t;
}

void BM_GetTrackValue(benchmark::State& state) {
  SyncTrack track = KeyedTrack(static_cast<int>(state.range(0)));
  // Rows spread over the whole track, so the search does not hit one span only.
  std::vector<double> rows;
  for (int i = 0; i < 4096; ++i) rows.push_back((i * 7919 % (8 * state.range(0))) + 0.37);
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetTrackValue(track, rows[n]));
    n = (n + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTrackValue)->Arg(1)->Arg(16)->Arg(1000);

// Keys bunched in places and sparse elsewhere, as an author sets them: the
// position of a row among the key rows says little about its span here.
void BM_GetTrackValueUneven(benchmark::State& state) {
  SyncTrack track;
  track.name = "bench";
  unsigned seed = 12345;
  int row = 0;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 214013u + 2531011u;
    row += (i / 50) % 2 ? 1 + static_cast<int>(seed >> 16) % 4 : 1 + static_cast<int>(seed >> 16) % 60;
    track.keys.push_back({row, static_cast<float>(i % 17), i % 4});
  }
  std::vector<double> rows;
  for (int i = 0; i < 4096; ++i) rows.push_back((i * 7919 % row) + 0.37);
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetTrackValue(track, rows[n]));
    n = (n + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTrackValueUneven);

// A frame of playback: rows advance slowly, so consecutive lookups land in the
// same or the next span.
void BM_GetTrackValuePlayback(benchmark::State& state) {
  SyncTrack track = KeyedTrack(1000);
  double row = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetTrackValue(track, row));
    row += 0.24;
    if (row > 8000.0) row = 0.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTrackValuePlayback);

void BM_SetKeyOverwrite(benchmark::State& state) {
  SyncTrack track = KeyedTrack(1000);
  int i = 0;
  for (auto _ : state) {
    SetKey(track, {(i % 1000) * 8, 1.0f, 1});
    ++i;
  }
}
BENCHMARK(BM_SetKeyOverwrite);

}  // namespace
