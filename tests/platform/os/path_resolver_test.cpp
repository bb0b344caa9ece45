// Data-file names written on Windows (backslashes, any case) against a case-sensitive disk.
#include "platform/os/path_resolver.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/debug.h"

namespace fs = std::filesystem;

namespace {

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir = fs::current_path();
    char tmpl[] = "/tmp/path_resolver_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root / "work");
    fs::current_path(root / "work");
  }
  void TearDown() override {
    fs::current_path(oldDir);
    fs::remove_all(root);
  }
  static void Touch(const fs::path& p) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // Moves a directory's change time an hour back, so its listing counts as settled.
  static void Age(const fs::path& dir) {
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[0].tv_sec -= 3600;
    times[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }
  fs::path oldDir, root;
};

TEST_F(PathResolverTest, WindowsNamesFindTheFileOnDisk) {
  Touch("a/b/c.png");
  Touch("tex/Skin.dds");
  Touch("tex/skin.dds");  // a twin that differs only in case
  Touch("m/x.txt");
  Touch("M");             // a file named like the directory, in another case
  Touch("odd\\name.txt"); // a Linux file whose name really has a backslash
  Touch(root / "Outside.png");
  const std::string abs = (root / "work" / "a" / "b" / "c.png").string();
  struct Case {
    const char* asked;
    std::string expected;
  } cases[] = {
      {"a\\B\\c.PNG", "a/b/c.png"},
      {"a\\\\B\\\\c.PNG", "a/b/c.png"},  // doubled as written in .x strings
      {"A/B/C.png", "a/b/c.png"},
      {"a/b/c.png", "a/b/c.png"},
      {".\\a\\.\\x\\..\\b\\c.png", "a/b/c.png"},  // ".." that stays inside
      {"tex\\skin.dds", "tex/skin.dds"},         // exact match first among case twins
      {"tex\\Skin.dds", "tex/Skin.dds"},
      {"TEX\\SKIN.DDS", "tex/Skin.dds"},         // no exact one: the first in byte order
      {"M/X.TXT", "m/x.txt"},                    // the walk goes on in the directory
      {"odd\\name.txt", "odd\\name.txt"},        // an existing name is never rewritten
      {"a\\b\\missing.png", "a\\b\\missing.png"},  // nothing found: the name as asked
      {"..\\outside.png", "..\\outside.png"},    // outside the working directory: as given
      {"../Outside.png", "../Outside.png"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(c.expected, os::ResolveDataPath(c.asked));
  }
  // Absolute names keep their case.
  std::string upper = abs;
  upper.replace(upper.size() - 5, 5, "C.PNG");
  EXPECT_EQ(upper, os::ResolveDataPath(upper));
  EXPECT_EQ(abs, os::ResolveDataPath(abs));
}

TEST_F(PathResolverTest, ListingsAreCachedAndReadAgainWhenAFileAppears) {
  Touch("a/b/c.png");
  for (const char* d : {"a/b", "a", "."}) Age(d);
  ASSERT_EQ("a/b/c.png", os::ResolveDataPath("A\\B\\C.PNG"));
  const uint64_t scans = os::DirectoryScanCount();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("a/b/c.png", os::ResolveDataPath("A\\B\\C.PNG"));
    EXPECT_EQ("A\\B\\New.PNG", os::ResolveDataPath("A\\B\\New.PNG"));  // missing, asked every frame
  }
  EXPECT_EQ(scans, os::DirectoryScanCount()) << "a repeated lookup read a directory again";

  // The author copies the texture in and presses F5: the changed directory is read again.
  Touch("a/b/new.png");
  EXPECT_EQ("a/b/new.png", os::ResolveDataPath("A\\B\\New.PNG"));
  EXPECT_GT(os::DirectoryScanCount(), scans);

  // Another working directory with the same names is another directory.
  fs::create_directories(root / "other");
  fs::current_path(root / "other");
  Touch("A/B/c.png");
  EXPECT_EQ("A/B/c.png", os::ResolveDataPath("a\\b\\C.png"));
}

TEST_F(PathResolverTest, WindowsAbsoluteNamesFallBackToTheirLongestTrailingPartThatExists) {
  std::vector<std::string> warnings;
  os::ResetWarnings();
  os::SetWarningSink([&](std::string_view w) { warnings.emplace_back(w); });
  Touch("x/tex/skin.dds");
  Touch("tex/skin.dds");
  Touch("tex/only_here.png");
  Touch("x/a/tex/b.png");
  Touch("x/tex/b.png");
  Touch("share/tex/unc.png");
  fs::create_directories("art/tex");
  struct Case {
    const char* asked;
    const char* nearDir;
    const char* expected;
  } found[] = {
      {"C:\\art\\tex\\Skin.DDS", "x", "x/tex/skin.dds"},  // beside the file that names it first
      {"C:/art/tex/Skin.DDS", "X\\", "x/tex/skin.dds"},  // the folder named the Windows way
      {"c:\\\\art\\\\tex\\\\skin.dds", "x", "x/tex/skin.dds"},  // doubled, as in .x strings
      {"D:\\Art\\Tex\\Skin.dds", "", "tex/skin.dds"},     // nothing names it: the working folder
      {"C:\\art\\tex\\Only_Here.png", "x", "tex/only_here.png"},
      {"E:\\a\\tex\\b.png", "x", "x/a/tex/b.png"},        // the longest part that exists
      {"\\\\server\\share\\tex\\unc.png", "", "share/tex/unc.png"},
  };
  for (const Case& c : found) {
    SCOPED_TRACE(c.asked);
    EXPECT_TRUE(os::IsWindowsAbsolute(c.asked));
    EXPECT_EQ(c.expected, os::ResolveDataPath(c.asked, c.nearDir));
  }
  ASSERT_EQ(warnings.size(), std::size(found)) << "one warning per name found elsewhere";
  for (size_t i = 0; i < std::size(found); ++i) {
    EXPECT_NE(warnings[i].find(found[i].asked), std::string::npos) << warnings[i];
    EXPECT_NE(warnings[i].find(found[i].expected), std::string::npos) << warnings[i];
  }
  const Case unchanged[] = {
      {"C:\\art\\missing.png", "x", "C:\\art\\missing.png"},
      {"C:\\art\\tex", "", "C:\\art\\tex"},  // a folder is not the file asked for
      {"C:", "", "C:"},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(c.expected, os::ResolveDataPath(c.asked, c.nearDir));
  }
  for (const char* relative : {"tex\\skin.dds", "C:tex", "/abs/skin.dds", "\\single"})
    EXPECT_FALSE(os::IsWindowsAbsolute(relative)) << relative;
  for (const Case& c : found) os::ResolveDataPath(c.asked, c.nearDir);
  EXPECT_EQ(warnings.size(), std::size(found)) << "asking again warns no more; missing names warn nothing here";
  os::SetWarningSink({});
}

}  // namespace
