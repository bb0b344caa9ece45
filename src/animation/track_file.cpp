// animation/track_file: reading and writing track files.
#include "animation/track_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"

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
  std::ifstream in(os::ResolveDataPath(path), std::ios::binary);
  if (!in) {
    os::DebugPrintf("sync: cannot open track file %s; track left empty\n", path.c_str());
    return;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    os::DebugPrintf("sync: cannot read track file %s; track left empty\n", path.c_str());
    return;
  }
  if (!DecodeTrackFile(bytes.data(), bytes.size(), track.keys))
    os::DebugPrintf("sync: track file %s is shorter than its key count; track left empty\n",
                    path.c_str());
}

void SaveTracks(const SyncDevice& device) {
  for (const auto& track : device.tracks) {
    std::string path = TrackFilePath(device, track->name);
    if (path.empty()) {
      os::DebugPrintf("sync: track name \"%s\" leaves the track directory; not saved\n",
                      track->name.c_str());
      continue;
    }
    std::vector<uint8_t> bytes = EncodeTrackFile(track->keys);
    std::string temp = path + ".tmp";
    bool written = false;
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        written = !out.fail();
      }
    }
    std::error_code ec;
    if (written) std::filesystem::rename(temp, path, ec);
    if (!written || ec) {
      std::filesystem::remove(temp, ec);
      os::DebugPrintf("sync: cannot write track file %s; not saved\n", path.c_str());
    }
  }
}
