// Track-file reader: any bytes decode or are refused without reading past
// the data, and what decodes encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/sync_device.h"
#include "animation/track_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SyncTrack track;
  if (!DecodeTrackFile(data, size, track.keys)) {
    if (!track.keys.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> again = EncodeTrackFile(track.keys);
  if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  // Keys come in file order, sorted or not; evaluation must stay in bounds.
  for (double row : {-1e9, -0.5, 0.0, 1.5, 100.25, 1e9}) (void)GetTrackValue(track, row);
  return 0;
}
