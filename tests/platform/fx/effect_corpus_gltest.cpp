// The effect-file corpus (tests/data/fx/corpus): the share that loads, and no file that
// loaded may stop loading.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gl_fixture.h"
#include "platform/fx/effect.h"

namespace {

// Binary mode keeps line endings as stored. A file that cannot be opened reads as an empty string,
// not as an error.
std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(EffectCorpus, ValidFilesLoadAndInvalidOnesNameFileAndLine) {
  const std::filesystem::path dir = std::filesystem::path(DP_TEST_DATA) / "fx" / "corpus";
  std::set<std::string> known;
  {
    // Each entry must equal a file name exactly, extension included, since it is looked up whole
    // below.
    std::istringstream in(Read(dir / "known_to_load.txt"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') known.insert(line);
  }
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".fx") files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the failure list in the same order between runs.
  std::sort(files.begin(), files.end());
  // Stops here if the corpus is short, since a loop over no files would pass.
  ASSERT_GE(files.size(), 30u);
  int valid = 0, loaded = 0, techniques = 0, usable = 0;
  std::string failures;
  for (auto& path : files) {
    const std::string name = path.filename().string();
    const std::string text = Read(path);
    // Searching back from position 0 matches only at the very start, so a blank line before the
    // marker makes the file count as valid.
    const bool invalid = text.rfind("// corpus: invalid", 0) == 0;
    std::string errors;
    auto e = fx::Effect::Create(fxtest::Device(), text, name, &errors);
    if (invalid) {
      EXPECT_EQ(e, nullptr) << name << " is broken on purpose";
      EXPECT_NE(errors.find(name + "("), std::string::npos) << name << ": " << errors;
      continue;
    }
    ++valid;
    if (e) {
      ++loaded;
      // Every technique that can be used has a pass the device accepts, and in a valid
      // file every technique can be used.
      EXPECT_GT(e->PassCount(), 0) << name;
      techniques += e->TechniqueCount();
      usable += e->UsableTechniqueCount();
      EXPECT_EQ(e->UsableTechniqueCount(), e->TechniqueCount()) << name << ": a technique cannot be used";
    } else {
      // A valid file that fails is only reported here, with the first line of its errors; the
      // known list decides whether that fails the test.
      failures += "  " + name + ": " + errors.substr(0, errors.find('\n')) + "\n";
    }
    EXPECT_TRUE(e || !known.count(name)) << name << " loaded before and no longer does:\n" << errors;
  }
  std::printf("effect corpus: %d of %d valid files load (%.0f%%), %d of %d techniques usable\n%s", loaded, valid,
              100.0 * loaded / valid, usable, techniques, failures.c_str());
  // The loop above visits only files that exist, so a deleted or renamed entry shows up only here.
  for (auto& k : known) EXPECT_TRUE(std::filesystem::exists(dir / k)) << k << " is listed but missing";
}

}  // namespace
