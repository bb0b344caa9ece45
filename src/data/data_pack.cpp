// data/data_pack: loose files first, then a linear scan of datapack.dat.
#include "data/data_pack.h"

#include <algorithm>

#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/path_resolver.h"

namespace {

// Reads the rest of `f` into `data`. Reading to the end, rather than trusting
// a size taken from seeking, keeps odd files (a directory, a pipe) from asking
// for an absurd allocation.
void ReadToEnd(std::FILE* f, std::vector<uint8_t>& data) {
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long length = std::ftell(f);
    if (length > 0 && length < (1L << 30)) data.reserve(static_cast<size_t>(length));
  }
  std::fseek(f, 0, SEEK_SET);
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
}

// Bytes from the current position to the end of the archive.
long Remaining(std::FILE* f) {
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end > here ? end - here : 0;
}

}  // namespace

bool ReadDataPackEntry(std::FILE* pack, const std::string& name, std::vector<uint8_t>& data) {
  data.clear();
  std::string entry;
  for (;;) {
    entry.clear();
    bool atEnd = false;
    bool cut = false;
    for (;;) {
      int c = std::fgetc(pack);
      if (c == EOF) {
        atEnd = true;
        break;
      }
      if (c == 0) break;
      if (entry.size() < kDataPackMaxName) {
        entry += static_cast<char>(c);
      } else {
        cut = true;
      }
    }
    if (cut) os::DebugPrintf("datapack entry name longer than %zu bytes cut: %s\n", kDataPackMaxName, entry.c_str());

    uint8_t sizeBytes[4] = {0, 0, 0, 0};
    uint32_t size = 0;
    if (std::fread(sizeBytes, 1, 4, pack) == 4)
      size = sizeBytes[0] | (sizeBytes[1] << 8) | (sizeBytes[2] << 16) | (static_cast<uint32_t>(sizeBytes[3]) << 24);

    if (entry.find(name) != std::string::npos) {
      // Never trust the recorded size beyond what the archive still holds.
      long left = Remaining(pack);
      size_t want = std::min<size_t>(size, static_cast<size_t>(left));
      data.resize(want);
      size_t got = want ? std::fread(data.data(), 1, want, pack) : 0;
      data.resize(got);
      if (got < size)
        os::DebugPrintf("datapack entry %s is truncated: %u bytes recorded, %zu present\n", entry.c_str(), size, got);
      return true;
    }
    if (atEnd) return false;
    if (std::fseek(pack, static_cast<long>(size), SEEK_CUR) != 0) return false;
  }
}

int ReadDataFile(const std::string& name, std::vector<uint8_t>& data) {
  data.clear();
  if (std::FILE* f = std::fopen(os::ResolveDataPath(name).c_str(), "rb")) {
    ReadToEnd(f, data);
    std::fclose(f);
    return kDataFileLoose;
  }
  std::FILE* pack = std::fopen(os::ResolveDataPath(kDataPackName).c_str(), "rb");
  if (!pack) {
    os::ErrorBox("", os::Format("Error: datafile %s not found.\n", name.c_str()));
    return kDataFileMissing;
  }
  ReadDataPackEntry(pack, name, data);
  std::fclose(pack);
  return kDataFileFromPack;
}
