// Sync track evaluation: every "$" parameter and every effect switch reads a
// track each frame, so GetTrackValue must stay cheap (goal: under 20 ns per
// evaluation on a 1000-key track, for rows in any order). Key insertion: the
// editor may send a track's keys in any order; a million keys in random
// order must be absorbed in well under a second (BM_InsertKeysRandomOrder).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "animation/sync_client.h"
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

// A million SET_KEY commands for one track with rows in random order, taken
// the way an update takes them: cut into network-sized reads, the edits of
// all of them batched and applied together.
void BM_InsertKeysRandomOrder(benchmark::State& state) {
  const size_t keys = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> rows(keys);
  for (size_t i = 0; i < keys; ++i) rows[i] = static_cast<uint32_t>(i * 3);
  unsigned seed = 2011;
  for (size_t i = keys; i > 1; --i) {
    seed = seed * 214013u + 2531011u;
    std::swap(rows[i - 1], rows[((seed >> 4) ^ (seed << 7)) % i]);
  }
  std::vector<uint8_t> stream;
  stream.reserve(keys * 14);
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) stream.push_back(static_cast<uint8_t>(v >> s));
  };
  for (size_t i = 0; i < keys; ++i) {
    stream.push_back(SYNC_SET_KEY);
    be32(0);
    be32(rows[i]);
    float v = static_cast<float>(i % 100);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    be32(bits);
    stream.push_back(static_cast<uint8_t>(i % 4));
  }
  for (auto _ : state) {
    state.PauseTiming();
    SyncDevice device("bench");
    GetTrack(device, "t", true);
    SyncKeyBatch batch;
    state.ResumeTiming();
    constexpr size_t kRead = 1 << 18;
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < stream.size(); at += kRead) {
      pending.insert(pending.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                     stream.begin() + static_cast<ptrdiff_t>(std::min(stream.size(), at + kRead)));
      int unknown;
      size_t used = ExecuteSyncCommands(device, pending.data(), pending.size(), &unknown, &batch);
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(used));
    }
    batch.Apply(device);
    benchmark::DoNotOptimize(device.tracks[0]->keys.data());
    if (device.tracks[0]->keys.size() != keys) state.SkipWithError("keys lost");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys));
}
BENCHMARK(BM_InsertKeysRandomOrder)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Random rows on a track as big as a flooded one: the bucket index keeps the
// lookup near constant where a binary search would miss the cache each step.
void BM_GetTrackValueLargeTrack(benchmark::State& state) {
  SyncTrack track = KeyedTrack(1000000);
  std::vector<double> rows;
  unsigned seed = 7;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 214013u + 2531011u;
    rows.push_back(static_cast<double>(seed % 8000000) + 0.37);
  }
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetTrackValue(track, rows[n]));
    n = (n + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetTrackValueLargeTrack);

}  // namespace
