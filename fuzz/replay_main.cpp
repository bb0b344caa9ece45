// Replay driver for fuzz targets in ordinary builds: feeds every file named on
// the command line (directories are walked) to LLVMFuzzerTestOneInput once.
// A path that does not exist, or a folder without a single file, is an error:
// a replay of nothing would pass without having tested anything.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...\n", argv[0]);
    return 2;
  }
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      int here = 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) {
          RunFile(e.path());
          ++here;
        }
      if (here == 0) {
        std::fprintf(stderr, "error: corpus folder %s holds no input\n", p.c_str());
        return 1;
      }
      count += here;
    } else if (std::filesystem::is_regular_file(p, ec)) {
      RunFile(p);
      ++count;
    } else {
      std::fprintf(stderr, "error: corpus %s does not exist\n", p.c_str());
      return 1;
    }
  }
  // An empty input is always worth one run as well.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("replayed %d inputs\n", count);
  return 0;
}
