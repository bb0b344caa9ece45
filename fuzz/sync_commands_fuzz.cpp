// Editor command stream: the bytes after the first are a command stream; the
// first byte chooses how the stream is cut into reads. Executing the pieces
// as they arrive must give the same tracks as executing the whole stream,
// and the keys must stay sorted with unique rows. After every piece and
// every single edit, each track's indexed evaluation must give what a linear
// walk over its keys gives (keys arrive in any row order).
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/sync_client.h"
#include "animation/sync_device.h"
#include "track_reference.h"

namespace {

struct Counts {
  int pauses = 0;
  int rows = 0;
};

const SyncCallbacks kCallbacks = {
    [](void* d, int) { ++static_cast<Counts*>(d)->pauses; },
    [](void* d, int) { ++static_cast<Counts*>(d)->rows; },
    [](void*) { return 1; },
};

void Prepare(SyncDevice& device, Counts& counts) {
  // Saving goes nowhere: the directory does not exist.
  device.trackDirectory = "/nonexistent/dp-fuzz-sync";
  for (const char* name : {"a", "b", "c"}) GetTrack(device, name, true);
  device.callbacks = &kCallbacks;
  device.callbackData = &counts;
}

bool Same(const SyncDevice& x, const SyncDevice& y) {
  for (size_t t = 0; t < x.tracks.size(); ++t) {
    const auto& a = x.tracks[t]->keys;
    const auto& b = y.tracks[t]->keys;
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a[k].row != b[k].row || a[k].interpolation != b[k].interpolation) return false;
      if (std::memcmp(&a[k].value, &b[k].value, sizeof(float)) != 0) return false;
      if (k > 0 && a[k - 1].row >= a[k].row) return false;
    }
  }
  return true;
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The key edits of the stream applied one at a time, as written down: what
// the batched execution must give.
void OneByOne(SyncDevice& device, const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    const uint8_t* p = data + pos + 1;
    size_t left = size - pos;
    switch (data[pos]) {
      case 0:
        if (left < 14) return;
        if (Be32(p) < device.tracks.size()) {
          SyncKey key;
          key.row = static_cast<int>(Be32(p + 4));
          uint32_t bits = Be32(p + 8);
          std::memcpy(&key.value, &bits, 4);
          key.interpolation = p[12];
          SyncTrack& track = *device.tracks[Be32(p)];
          SetKey(track, key);
          CheckSorted(track.keys);
          CheckAgainstLinear(track, {key.row - 0.75, key.row + 0.5});
        }
        pos += 14;
        break;
      case 1:
        if (left < 9) return;
        if (Be32(p) < device.tracks.size()) {
          SyncTrack& track = *device.tracks[Be32(p)];
          const int row = static_cast<int>(Be32(p + 4));
          DeleteKey(track, row);
          CheckSorted(track.keys);
          CheckAgainstLinear(track, {row - 0.5, row + 0.5});
        }
        pos += 9;
        break;
      case 3: pos += 5; break;
      case 4: pos += 2; break;
      case 5: pos += 1; break;
      default: return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 16 + 1;
  data++;
  size--;

  SyncDevice whole("sync");
  Counts wholeCounts;
  Prepare(whole, wholeCounts);
  int wholeUnknown = -1;
  size_t used = ExecuteSyncCommands(whole, data, size, &wholeUnknown);
  if (used > size) std::abort();

  SyncDevice split("sync");
  Counts splitCounts;
  Prepare(split, splitCounts);
  std::vector<uint8_t> buffer;
  int splitUnknown = -1;
  for (size_t at = 0; at < size && splitUnknown < 0; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    buffer.insert(buffer.end(), data + at, data + at + n);
    size_t done = ExecuteSyncCommands(split, buffer.data(), buffer.size(), &splitUnknown);
    if (done > buffer.size()) std::abort();
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(done));
    for (const auto& track : split.tracks) {
      CheckSorted(track->keys);
      CheckAgainstLinear(*track, {-1e9, 0.5, 1e9});
    }
  }
  if (splitUnknown != wholeUnknown) std::abort();
  if (splitCounts.pauses != wholeCounts.pauses || splitCounts.rows != wholeCounts.rows) std::abort();
  if (!Same(whole, split)) std::abort();

  SyncDevice reference("sync");
  Counts referenceCounts;
  Prepare(reference, referenceCounts);
  OneByOne(reference, data, size);
  if (!Same(whole, reference)) std::abort();
  return 0;
}
