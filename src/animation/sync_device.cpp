// animation/sync_device: track lookup, key editing and evaluation.
#include "animation/sync_device.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "animation/sync_client.h"
#include "animation/track_file.h"

SyncDevice* syncDevice = nullptr;

SyncDevice::SyncDevice(std::string name) : baseName(std::move(name)) {}

// Out of line: the client type is only complete here.
SyncDevice::~SyncDevice() = default;

namespace {

std::function<double()>& RowSource() {
  static std::function<double()> source;
  return source;
}

// Binary search by row over keys sorted by ascending row. Returns the index of
// the key with that row, or -(insertion point) - 1 when there is none.
ptrdiff_t FindKey(const std::vector<SyncKey>& keys, int row) {
  size_t lo = 0;
  size_t hi = keys.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int r = keys[mid].row;
    if (r < row) {
      lo = mid + 1;
    } else if (r > row) {
      hi = mid;
    } else {
      return static_cast<ptrdiff_t>(mid);
    }
  }
  return -static_cast<ptrdiff_t>(lo) - 1;
}

// floor(row) as an int; rows outside the int range clamp to it instead of
// overflowing the conversion (NaN reads as the lowest row). Kept free of
// branches: the library floor costs more than the whole key search here.
int FloorRow(double row) {
  if (row != row) return -2147483647 - 1;
  double clamped = std::min(std::max(row, -2147483648.0), 2147483647.0);
  int truncated = static_cast<int>(clamped);
  return truncated - (clamped < truncated ? 1 : 0);
}

// Index one past the last key whose row is at most `row`: the key found by the
// binary search, plus one, or the insertion point when the row has no key.
// Written without data-dependent branches, because evaluation runs for every
// track parameter every frame and a mispredicted branch per halving step costs
// more than the comparisons.
size_t UpperBound(const std::vector<SyncKey>& keys, int row) {
  const SyncKey* base = keys.data();
  size_t n = keys.size();
  while (n > 1) {
    size_t half = n / 2;
    base = base[half].row <= row ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - keys.data()) + (base->row <= row ? 1 : 0);
}

}  // namespace

SyncTrack& GetTrack(SyncDevice& device, const std::string& name, bool useEditor) {
  for (auto& track : device.tracks)
    if (track->name == name) return *track;

  device.tracks.push_back(std::make_unique<SyncTrack>());
  SyncTrack& track = *device.tracks.back();
  track.name = name;
  int index = static_cast<int>(device.tracks.size()) - 1;
  if (useEditor) {
    // A failed request is not retried here: the next SyncConnect asks again
    // for every track.
    if (device.client) SendGetTrack(device, index);
  } else {
    LoadTrackFile(device, track);
  }
  return track;
}

float GetTrackValue(const SyncTrack& track, double row) {
  const std::vector<SyncKey>& keys = track.keys;
  if (keys.empty()) return 0.0f;

  int r = FloorRow(row);
  size_t k = track.lastSpan;
  if (!(k + 1 < keys.size() && keys[k].row <= r && r < keys[k + 1].row)) {
    size_t upper = UpperBound(keys, r);
    if (upper == 0) return keys.front().value;
    k = upper - 1;
    track.lastSpan = k;
  }
  if (k + 1 == keys.size()) return keys[k].value;

  const SyncKey& a = keys[k];
  const SyncKey& b = keys[k + 1];
  if (a.interpolation == 0) return a.value;
  if (static_cast<unsigned>(a.interpolation) > 3) return 0.0f;
  double f = (row - a.row) / (static_cast<double>(b.row) - a.row);
  // All three shapes are cheap; picking one by index avoids a mispredicted
  // branch on tracks that mix interpolations.
  const double shape[4] = {0.0, f, (3.0 - 2.0 * f) * f * f, std::pow(f, 2.0)};
  double span = static_cast<double>(b.value) - a.value;
  return static_cast<float>(a.value + shape[a.interpolation] * span);
}

void SetKey(SyncTrack& track, const SyncKey& key) {
  ptrdiff_t found = FindKey(track.keys, key.row);
  if (found >= 0) {
    SyncKey& k = track.keys[static_cast<size_t>(found)];
    k.value = key.value;
    k.interpolation = key.interpolation;
  } else {
    track.keys.insert(track.keys.begin() + (-(found + 1)), key);
  }
}

void DeleteKey(SyncTrack& track, int row) {
  ptrdiff_t found = FindKey(track.keys, row);
  if (found >= 0) track.keys.erase(track.keys.begin() + found);
}

double syncRow() {
  const auto& source = RowSource();
  return source ? source() : 0.0;
}

void SetSyncRowSource(std::function<double()> source) { RowSource() = std::move(source); }
