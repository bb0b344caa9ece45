// Track-file reader: any bytes decode or are refused without reading past
// the data, and what decodes encodes back to the same bytes. Keys in file
// order (sorted or not) evaluate within bounds; once put into track order,
// the indexed evaluation gives what a linear walk over the keys gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/sync_device.h"
#include "animation/track_file.h"
#include "track_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SyncTrack track;
  if (!DecodeTrackFile(data, size, track.keys)) {
    if (!track.keys.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> again = EncodeTrackFile(track.keys);
  if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  const std::vector<double> rows = {-1e9, -0.5, 0.0, 1.5, 100.25, 10000.5, 1e9};
  for (double row : rows) (void)GetTrackValue(track, row);
  for (const SyncKey& key : track.keys) (void)GetTrackValue(track, key.row + 0.5);

  const size_t before = track.keys.size();
  const size_t changed = SortTrackKeys(track.keys);
  track.KeysChanged();
  CheckSorted(track.keys);
  if (track.keys.size() > before || (changed == 0 && track.keys.size() != before)) std::abort();
  CheckAgainstLinear(track, rows);
  return 0;
}
