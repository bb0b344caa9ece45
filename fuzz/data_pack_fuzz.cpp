// The data-pack scan on arbitrary archive bytes: no read past the archive,
// no allocation beyond what it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen needs a non-empty buffer
  for (const char* name : {"timeline.txt", "a", "", ".ogg"}) {
    std::FILE* pack = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!pack) return 0;
    std::vector<uint8_t> out;
    ReadDataPackEntry(pack, name, out);
    std::fclose(pack);
    if (out.size() > size) std::abort();
  }
  return 0;
}
