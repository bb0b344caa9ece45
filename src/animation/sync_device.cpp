// animation/sync_device: track lookup, key editing and evaluation.
#include "animation/sync_device.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>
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

// Index one past the last key in [from, from + n) whose row is at most `row`
// (from + the count of such keys; the range is sorted). Written without
// data-dependent branches: a mispredicted branch per halving step costs more
// than the comparisons.
size_t UpperBound(const SyncKey* keys, size_t from, size_t n, int row) {
  if (n == 0) return from;
  const SyncKey* base = keys + from;
  while (n > 1) {
    size_t half = n / 2;
    base = base[half].row <= row ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - keys) + (base->row <= row ? 1 : 0);
}

// Makes room for `needed` elements. A container that grows into a large one
// jumps far ahead at once: moving into fresh memory costs a page fault per
// page touched, and doing that for the whole track on every doubling would
// stall single frames; untouched capacity costs nothing.
template <class T>
void Reserve(std::vector<T>& v, size_t needed) {
  if (needed <= v.capacity()) return;
  constexpr size_t kLarge = 1 << 16;
  constexpr size_t kLargeReserve = size_t{1} << 24;
  size_t capacity = std::max(needed, v.capacity() * 2);
  if (needed >= kLarge) capacity = std::max(capacity, kLargeReserve);
  v.reserve(capacity);
}

// Rebuilds the bucket index: about one bucket per two keys.
void BuildIndex(const std::vector<SyncKey>& keys, SyncTrackIndex& index) {
  const size_t n = keys.size();
  index.data = keys.data();
  index.count = n;
  index.first.clear();
  if (n == 0) return;
  index.base = keys.front().row;
  const int64_t last = std::max(static_cast<int64_t>(keys.back().row), index.base);
  const uint64_t span = static_cast<uint64_t>(last - index.base);
  const uint64_t wanted = n / 2 + 1;
  int shift = 0;
  while ((span >> shift) + 1 > wanted) ++shift;
  index.shift = shift;
  const size_t buckets = static_cast<size_t>(span >> shift) + 1;
  Reserve(index.first, buckets + 1);
  index.first.resize(buckets + 1);
  // Keys are sorted wherever they enter a track, but a row below the first or
  // above the last would put its bucket outside the table: such a key is
  // counted in the nearest bucket instead, so keys out of order can only make
  // lookups miss (and fall back to the full search), never write past the end.
  size_t b = 0;
  for (size_t i = 0; i < n; ++i) {
    int64_t offset = static_cast<int64_t>(keys[i].row) - index.base;
    size_t bucket = offset < 0 ? 0 : static_cast<size_t>(static_cast<uint64_t>(offset) >> shift);
    bucket = std::min(bucket, buckets - 1);
    while (b <= bucket) index.first[b++] = static_cast<uint32_t>(i);
  }
  while (b <= buckets) index.first[b++] = static_cast<uint32_t>(n);
}

// Index of the key that begins the span holding row r, for
// keys.front().row <= r < keys.back().row.
size_t FindSpan(const SyncTrack& track, int r) {
  const std::vector<SyncKey>& keys = track.keys;
  SyncTrackIndex& index = track.index;
  const size_t n = keys.size();
  size_t last = index.lastSpan;
  if (last < n - 1 && keys[last].row <= r && r < keys[last + 1].row) return last;
  if (!index.Matches(keys)) BuildIndex(keys, index);
  uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(r) - index.base) >> index.shift;
  // Keys edited behind the index's back with an unchanged size are caught
  // here: the bucket and the span are checked, and a miss rebuilds the index.
  if (b + 1 < index.first.size()) {
    size_t lo = index.first[b];
    size_t hi = index.first[b + 1];
    size_t upper = lo <= hi && hi <= n ? UpperBound(keys.data(), lo, hi - lo, r) : 0;
    if (upper > 0 && upper < n && keys[upper - 1].row <= r && r < keys[upper].row) return index.lastSpan = upper - 1;
  }
  BuildIndex(keys, index);
  return index.lastSpan = UpperBound(keys.data(), 0, n, r) - 1;
}

// Sorts edits by row, stably (later edits of a row stay after earlier ones).
// Batches that arrive in row order, either way, only need a check or a
// reversal; others take 8-bit radix passes, of which those where every row
// has the same digit are skipped.
void SortEdits(std::vector<SyncKeyEdit>& edits, std::vector<SyncKeyEdit>& scratch) {
  const size_t n = edits.size();
  bool ascending = true;
  bool descending = true;
  for (size_t i = 1; i < n && (ascending || descending); ++i) {
    ascending = ascending && edits[i - 1].row <= edits[i].row;
    descending = descending && edits[i - 1].row > edits[i].row;
  }
  if (ascending) return;
  if (descending) {  // rows unique, so reversing keeps the order of equals
    std::reverse(edits.begin(), edits.end());
    return;
  }
  auto digit = [](const SyncKeyEdit& e, int shift) {
    return (static_cast<uint32_t>(e.row) ^ 0x80000000u) >> shift & 0xFFu;
  };
  scratch.resize(n);
  for (int shift = 0; shift < 32; shift += 8) {
    size_t count[257] = {};
    for (const SyncKeyEdit& e : edits) ++count[digit(e, shift) + 1];
    if (count[digit(edits[0], shift) + 1] == n) continue;
    for (size_t d = 1; d < 257; ++d) count[d] += count[d - 1];
    for (const SyncKeyEdit& e : edits) scratch[count[digit(e, shift)]++] = e;
    edits.swap(scratch);
  }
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
  if (r < keys.front().row) return keys.front().value;
  if (r >= keys.back().row) return keys.back().value;
  size_t k = FindSpan(track, r);
  // Only keys out of row order can give a span outside the track; they read
  // as the last key rather than past the array.
  if (k >= keys.size() - 1) return keys.back().value;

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
    track.KeysChanged();
  }
}

void DeleteKey(SyncTrack& track, int row) {
  ptrdiff_t found = FindKey(track.keys, row);
  if (found >= 0) {
    track.keys.erase(track.keys.begin() + found);
    track.KeysChanged();
  }
}

void ApplyKeyEdits(SyncTrack& track, std::vector<SyncKeyEdit>& edits) {
  if (edits.empty()) return;
  static thread_local std::vector<SyncKeyEdit> scratch;
  SortEdits(edits, scratch);
  // The last edit of each row is the one that counts.
  size_t unique = 0;
  bool erases = false;
  for (size_t i = 0; i < edits.size(); ++i) {
    if (i + 1 < edits.size() && edits[i + 1].row == edits[i].row) continue;
    edits[unique++] = edits[i];
    erases |= edits[i].erase;
  }
  edits.resize(unique);

  std::vector<SyncKey>& keys = track.keys;
  const size_t n = keys.size();
  if (erases) {
    // One merge into a new array: deletions shift everything after them anyway.
    std::vector<SyncKey> merged;
    merged.reserve(n + unique);
    size_t i = 0;
    for (const SyncKeyEdit& e : edits) {
      while (i < n && keys[i].row < e.row) merged.push_back(keys[i++]);
      if (i < n && keys[i].row == e.row) ++i;
      if (!e.erase) merged.push_back({e.row, e.value, e.interpolation});
    }
    merged.insert(merged.end(), keys.begin() + static_cast<ptrdiff_t>(i), keys.end());
    keys.swap(merged);
  } else {
    // Rows that exist are overwritten in place; the others are merged in from
    // the back, so keys below the lowest new row never move. The search for
    // each row gallops on from the previous one.
    size_t pos = 0;
    size_t inserts = 0;
    for (const SyncKeyEdit& e : edits) {
      size_t step = 1;
      size_t hi = pos;
      while (hi < n && keys[hi].row < e.row) {
        pos = hi + 1;
        hi = pos + step;
        step *= 2;
      }
      hi = std::min(hi, n);
      pos = static_cast<size_t>(
          std::lower_bound(keys.begin() + static_cast<ptrdiff_t>(pos), keys.begin() + static_cast<ptrdiff_t>(hi),
                           e.row, [](const SyncKey& k, int row) { return k.row < row; }) -
          keys.begin());
      if (pos < n && keys[pos].row == e.row) {
        keys[pos].value = e.value;
        keys[pos].interpolation = e.interpolation;
      } else {
        edits[inserts++] = e;
      }
    }
    if (inserts > 0) {
      Reserve(keys, n + inserts);
      keys.resize(n + inserts);
      // From the back: the keys above the highest remaining new row move up
      // as one block, then that new key goes below them.
      SyncKey* k = keys.data();
      size_t i = n;
      size_t w = n + inserts;
      for (size_t j = inserts; j > 0; --j) {
        const SyncKeyEdit& e = edits[j - 1];
        size_t from = static_cast<size_t>(
            std::upper_bound(k, k + i, e.row, [](int row, const SyncKey& key) { return row < key.row; }) - k);
        size_t block = i - from;
        if (block > 0 && w - block != from) std::memmove(k + w - block, k + from, block * sizeof(SyncKey));
        w -= block;
        i = from;
        k[--w] = {e.row, e.value, e.interpolation};
      }
    }
  }
  edits.clear();
  track.KeysChanged();
}

double syncRow() {
  const auto& source = RowSource();
  return source ? source() : 0.0;
}

void SetSyncRowSource(std::function<double()> source) { RowSource() = std::move(source); }
