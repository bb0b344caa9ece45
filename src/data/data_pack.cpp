// data/data_pack: loose files first, then a linear scan of datapack.dat.
#include "data/data_pack.h"

#include <algorithm>

#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"

namespace {

// Bytes from the current position to the end of the archive.
long Remaining(std::FILE* f) {
  long here = std::ftell(f);
  // A failed position or seek counts as nothing left, so the matched entry comes out empty.
  // Otherwise the old position is restored, because the caller reads the entry's bytes from there.
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return end > here ? end - here : 0;
}

}  // namespace

// Each pass reads a name and a size, then either reads the bytes and stops or seeks over them to
// the next name. True means a name matched, even when the data stays empty.
bool ReadDataPackEntry(std::FILE* pack, const std::string& name, std::vector<uint8_t>& data, size_t maxBytes) {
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
        // Bytes past the limit are still consumed up to the NUL, or the size would be read from
        // the middle of the name.
        cut = true;
      }
    }
    if (cut) os::DebugPrintf("datapack entry name longer than %zu bytes cut: %s\n", kDataPackMaxName, entry.c_str());

    // Fewer than four bytes leave size at 0. Bytes 10 01 00 00 (hex) give 16 + 256 = 272; the top
    // byte is widened first so that its shift cannot overflow a signed int.
    uint8_t sizeBytes[4] = {0, 0, 0, 0};
    uint32_t size = 0;
    if (std::fread(sizeBytes, 1, 4, pack) == 4)
      size = sizeBytes[0] | (sizeBytes[1] << 8) | (sizeBytes[2] << 16) | (static_cast<uint32_t>(sizeBytes[3]) << 24);

    if (entry.find(name) != std::string::npos) {
      // Never trust the recorded size beyond what the archive still holds.
      long left = Remaining(pack);
      // The limit applies to the bytes present: with 5000 recorded, 300 left and a limit of 1000,
      // 300 are read and the entry is reported as cut short.
      size_t want = std::min<size_t>(size, static_cast<size_t>(left));
      if (want > maxBytes) {
        os::Warningf("%s: entry %s is %s; not read", kDataPackName, entry.c_str(),
                     os::TooLargeReason(want, maxBytes).c_str());
        return true;
      }
      data.resize(want);
      size_t got = want ? std::fread(data.data(), 1, want, pack) : 0;
      data.resize(got);
      if (got < size) {
        os::DebugPrintf("datapack entry %s is truncated: %u bytes recorded, %zu present\n", entry.c_str(), size, got);
        os::Warningf("%s: entry %s is cut short (%u bytes recorded, %zu present): the archive is damaged",
                     kDataPackName, entry.c_str(), size, got);
      }
      return true;
    }
    // Tested after the match, so a last name that ends without its NUL can still be found, with no
    // data.
    if (atEnd) return false;
    if (std::fseek(pack, static_cast<long>(size), SEEK_CUR) != 0) return false;
  }
}

int ReadDataFile(const std::string& name, std::vector<uint8_t>& data, size_t maxBytes) {
  data.clear();
  std::string why;
  os::ReadFailure failure = os::ReadFailure::kNone;
  if (os::ReadWholeFile(os::ResolveDataPath(name), data, &why, &failure, maxBytes)) return kDataFileLoose;
  // Only a missing loose file leads on to the archive.
  if (failure != os::ReadFailure::kMissing) {
    // There, but not a file that reads (a directory, no permission): said,
    // and taken as found but empty, as a loose file always wins.
    os::Warningf("%s: cannot be read (%s)", name.c_str(), why.c_str());
    return kDataFileLoose;
  }
  std::FILE* pack = std::fopen(os::ResolveDataPath(kDataPackName).c_str(), "rb");
  if (!pack) {
    os::ErrorBox("", os::Format("Error: datafile %s not found.\n", name.c_str()));
    return kDataFileMissing;
  }
  if (!ReadDataPackEntry(pack, name, data, maxBytes))
    os::Warningf("%s: no entry named like %s in %s", name.c_str(), name.c_str(), kDataPackName);
  std::fclose(pack);
  return kDataFileFromPack;
}
