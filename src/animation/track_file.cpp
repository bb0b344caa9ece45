// animation/track_file: reading and writing track files.
#include "animation/track_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <system_error>

#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"

namespace {

constexpr size_t kCountSize = 4;
constexpr size_t kKeySize = 9;  // row, value, interpolation byte

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 24));
}

// Whether a '/'-separated path has a ".." component.
bool HasParentComponent(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string TrackFilePath(const SyncDevice& device, const std::string& trackName) {
  // The name is joined below the track directory; it must not climb out of
  // it, even where the base-name prefix would happen to absorb the first "..".
  std::string relative = device.baseName + "_" + trackName + ".track";
  if (!trackName.empty() && trackName.front() == '/') return {};
  if (HasParentComponent(trackName) || HasParentComponent(relative)) return {};
  return device.trackDirectory + "/" + relative;
}

bool DecodeTrackFile(const uint8_t* data, size_t size, std::vector<SyncKey>& keys) {
  keys.clear();
  if (size < kCountSize) return false;
  int32_t count = static_cast<int32_t>(ReadLe32(data));
  if (count < 0) return false;
  // The count is only trusted as far as the file can hold that many keys.
  if (static_cast<uint64_t>(count) > (size - kCountSize) / kKeySize) return false;
  keys.resize(static_cast<size_t>(count));
  const uint8_t* p = data + kCountSize;
  for (SyncKey& key : keys) {
    key.row = static_cast<int32_t>(ReadLe32(p));
    uint32_t bits = ReadLe32(p + 4);
    std::memcpy(&key.value, &bits, sizeof bits);
    key.interpolation = p[8];
    p += kKeySize;
  }
  return true;
}

size_t SortTrackKeys(std::vector<SyncKey>& keys) {
  bool sorted = true;
  for (size_t i = 1; i < keys.size() && sorted; ++i) sorted = keys[i - 1].row < keys[i].row;
  if (sorted) return 0;
  std::vector<SyncKey> original = keys;
  std::stable_sort(keys.begin(), keys.end(), [](const SyncKey& a, const SyncKey& b) { return a.row < b.row; });
  size_t unique = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i + 1 < keys.size() && keys[i + 1].row == keys[i].row) continue;
    keys[unique++] = keys[i];
  }
  keys.resize(unique);
  size_t changed = original.size() - unique;
  for (size_t i = 0; i < unique; ++i)
    if (original[i].row != keys[i].row) ++changed;
  return changed;
}

std::vector<uint8_t> EncodeTrackFile(const std::vector<SyncKey>& keys) {
  std::vector<uint8_t> out;
  out.reserve(kCountSize + kKeySize * keys.size());
  WriteLe32(out, static_cast<uint32_t>(keys.size()));
  for (const SyncKey& key : keys) {
    WriteLe32(out, static_cast<uint32_t>(key.row));
    uint32_t bits;
    std::memcpy(&bits, &key.value, sizeof bits);
    WriteLe32(out, bits);
    out.push_back(static_cast<uint8_t>(key.interpolation));
  }
  return out;
}

void LoadTrackFile(const SyncDevice& device, SyncTrack& track) {
  track.keys.clear();
  std::string path = TrackFilePath(device, track.name);
  if (path.empty()) {
    os::DebugPrintf("sync: track name \"%s\" leaves the track directory; track left empty\n",
                    track.name.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  os::ReadFailure failure = os::ReadFailure::kNone;
  if (!os::ReadWholeFile(os::ResolveDataPath(path), bytes, &reason, &failure)) {
    // A track without a file is normal (it was never saved); anything else
    // that keeps the keys away is worth a warning.
    if (failure == os::ReadFailure::kMissing)
      os::DebugPrintf("sync: no track file %s; track left empty\n", path.c_str());
    else
      os::Warningf("%s: cannot read track file (%s); track left empty", path.c_str(), reason.c_str());
    return;
  }
  if (!DecodeTrackFile(bytes.data(), bytes.size(), track.keys)) {
    if (bytes.size() < 4)
      os::Warningf("%s: track file is %zu bytes, too short for its key count; track left empty", path.c_str(),
                   bytes.size());
    else if (static_cast<int32_t>(ReadLe32(bytes.data())) < 0)
      os::Warningf("%s: track file has a negative key count; track left empty", path.c_str());
    else
      os::Warningf("%s: track file holds %zu bytes, not the %d keys its count says; track left empty",
                   path.c_str(), bytes.size(), static_cast<int32_t>(ReadLe32(bytes.data())));
  } else {
    // The file is written in row order; anything else is damage, and the
    // evaluation needs the order, so the keys are put into it.
    size_t count = track.keys.size();
    if (SortTrackKeys(track.keys) > 0)
      os::Warningf("%s: track file rows are not in ascending order; keys sorted by row, %zu repeated rows dropped",
                   path.c_str(), count - track.keys.size());
  }
  track.KeysChanged();
}

namespace {

// A save that fails loses editor work, so every failure is said on standard
// error, each time (not only once like a warning).
void SaveFailed(const std::string& path, const std::string& reason) {
  std::string line = os::Format("warning: %s: track not saved (%s)\n", path.c_str(), reason.c_str());
  os::DebugPrint(line);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Writes bytes to a new file at path; false with the reason otherwise.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *reason = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (!ok) *reason = std::strerror(errno);
  if (std::fclose(f) != 0 && ok) {
    *reason = std::strerror(errno);
    ok = false;
  }
  return ok;
}

// Removes temporary files that a save interrupted earlier left behind.
void RemoveStaleTemporaries(const SyncDevice& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string prefix = device.baseName + "_";
  fs::recursive_directory_iterator it(device.trackDirectory, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    bool temporary = name.size() > 10 && name.compare(name.size() - 10, 10, ".track.tmp") == 0;
    std::error_code fileEc;
    if (temporary && it->is_regular_file(fileEc)) fs::remove(p, fileEc);
  }
}

}  // namespace

void SaveTracks(const SyncDevice& device) {
  namespace fs = std::filesystem;
  RemoveStaleTemporaries(device);
  // Every file is written under its temporary name first and only then are
  // they all renamed, so an interrupted save leaves each track either as it
  // was or as saved, and the tracks of one save never sit among half of an
  // earlier one's.
  struct Pending {
    std::string path;
    std::string temp;
  };
  std::vector<Pending> written;
  for (const auto& track : device.tracks) {
    std::string path = TrackFilePath(device, track->name);
    if (path.empty()) {
      SaveFailed(device.trackDirectory + "/" + device.baseName + "_" + track->name + ".track",
                 "the track name leaves the track directory");
      continue;
    }
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
      SaveFailed(path, "cannot create its directory: " + ec.message());
      continue;
    }
    std::string temp = path + ".tmp";
    std::string reason;
    if (!WriteNewFile(temp, EncodeTrackFile(track->keys), &reason)) {
      fs::remove(temp, ec);
      SaveFailed(path, reason);
      continue;
    }
    written.push_back({path, temp});
  }
  for (const Pending& p : written) {
    std::error_code ec;
    fs::rename(p.temp, p.path, ec);
    if (ec) {
      fs::remove(p.temp, ec);
      SaveFailed(p.path, "cannot replace the old file: " + ec.message());
    }
  }
}
