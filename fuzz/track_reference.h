// The plain way of reading a track, for the fuzz targets to hold the indexed
// evaluation against: a linear walk over the keys, then the same arithmetic.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/sync_device.h"

inline float LinearTrackValue(const std::vector<SyncKey>& keys, double row) {
  if (keys.empty()) return 0.0f;
  double floored = std::floor(row);
  if (row != row || floored < -2147483648.0) floored = -2147483648.0;
  if (floored > 2147483647.0) floored = 2147483647.0;
  const int r = static_cast<int>(floored);
  size_t k = 0;
  while (k + 1 < keys.size() && keys[k + 1].row <= r) ++k;
  if (r < keys[0].row) return keys[0].value;
  if (k + 1 == keys.size()) return keys[k].value;
  const SyncKey& a = keys[k];
  const SyncKey& b = keys[k + 1];
  if (a.interpolation == 0) return a.value;
  if (a.interpolation < 0 || a.interpolation > 3) return 0.0f;
  double f = (row - a.row) / (static_cast<double>(b.row) - a.row);
  double shape = a.interpolation == 1 ? f : a.interpolation == 2 ? (3.0 - 2.0 * f) * f * f : std::pow(f, 2.0);
  return static_cast<float>(a.value + shape * (static_cast<double>(b.value) - a.value));
}

// Keys must be sorted with unique rows; abort otherwise.
inline void CheckSorted(const std::vector<SyncKey>& keys) {
  for (size_t k = 1; k < keys.size(); ++k)
    if (keys[k - 1].row >= keys[k].row) std::abort();
}

// Same float, NaN equal to NaN.
inline bool SameValue(float a, float b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }

// Evaluates the track around every key and at the given rows; aborts where
// the indexed evaluation and the linear walk disagree.
inline void CheckAgainstLinear(const SyncTrack& track, const std::vector<double>& rows) {
  auto check = [&](double row) {
    if (!SameValue(GetTrackValue(track, row), LinearTrackValue(track.keys, row))) std::abort();
  };
  for (double row : rows) check(row);
  for (const SyncKey& key : track.keys)
    for (double d : {-1.0, -0.5, 0.0, 0.25, 1.0}) check(key.row + d);
}
