// Timeline text on arbitrary bytes: line splitting, comments, attribute
// lookup and entry parsing, with the length limits checked on every result.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "demo/timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string& line : SplitTimelineLines(data, size)) {
    if (line.size() > kTimelineMaxLine) std::abort();
    TimelineEntry entry;
    if (!ParseTimelineEntry(line, entry)) continue;
    if (entry.fx.empty() || entry.fx.size() > kTimelineMaxFx) std::abort();
    if (entry.targets.size() > 16) std::abort();
    for (const TargetSpec& t : entry.targets)
      if (t.name.empty() || t.name.size() > kTimelineMaxValue) std::abort();
    for (const char* key : {"", "=", "\"", "]"})
      if (ReadAttribute(line, key).size() > kTimelineMaxValue) std::abort();
  }
  return 0;
}
