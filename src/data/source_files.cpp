// data/source_files: the list of compiled shader files.
#include "data/source_files.h"

#include <algorithm>

namespace {
// Keeps a duplicate-free list of shader paths in a function-local static, built on first use; the
// linear search preserves the order of noting.
std::vector<std::string>& Files() {
  static std::vector<std::string> files;
  return files;
}
}  // namespace

void NoteShaderFile(const std::string& path) {
  auto& f = Files();
  if (std::find(f.begin(), f.end(), path) == f.end()) f.push_back(path);
}

const std::vector<std::string>& ShaderFiles() { return Files(); }
void ResetShaderFiles() { Files().clear(); }
