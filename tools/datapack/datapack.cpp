// datapack: packs files into a datapack.dat archive for a release.
//
//   datapack [-C DIR] [-o OUT] FILE...
//
// Each FILE becomes one entry named exactly as written on the command line
// (relative to DIR when -C is given), so the player finds it under the name
// its timeline or configuration uses. Entries keep the command-line order:
// the player takes the first entry whose name contains the asked name, so
// list the more specific names first. OUT defaults to datapack.dat and is
// written under a temporary name first, so a failed run never leaves a
// half-written archive behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxName = 255;

int Usage() {
  std::fputs("usage: datapack [-C DIR] [-o OUT] FILE...\n", stderr);
  return 2;
}

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::filesystem::path out = "datapack.dat";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-C" || a == "-o") && i + 1 < argc) {
      (a == "-C" ? dir : out) = argv[++i];
    } else if (a == "-h" || a == "--help") {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage();

  std::filesystem::path tmp = out;
  tmp += ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "datapack: cannot write %s\n", tmp.c_str());
    return 1;
  }
  bool ok = true;
  for (const std::string& name : files) {
    if (name.empty() || name.size() > kMaxName) {
      std::fprintf(stderr, "datapack: entry name must be 1 to %zu bytes: %s\n", kMaxName, name.c_str());
      ok = false;
      break;
    }
    std::vector<uint8_t> data;
    if (!ReadFile(dir.empty() ? std::filesystem::path(name) : dir / name, data)) {
      std::fprintf(stderr, "datapack: cannot read %s\n", name.c_str());
      ok = false;
      break;
    }
    if (data.size() > UINT32_MAX) {
      std::fprintf(stderr, "datapack: %s is larger than 4 GiB\n", name.c_str());
      ok = false;
      break;
    }
    uint32_t size = static_cast<uint32_t>(data.size());
    uint8_t sizeBytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    std::fwrite(name.c_str(), 1, name.size() + 1, f);  // with its NUL
    std::fwrite(sizeBytes, 1, 4, f);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::printf("%s: %u bytes\n", name.c_str(), size);
  }
  if (std::ferror(f)) ok = false;
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, out, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    if (ok) std::fprintf(stderr, "datapack: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
