// Loaded-file registry, the preload list and the load log.
#include "data/loaded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/config_store.h"
#include "platform/os/debug.h"
#include "support/scratch_dir.h"

namespace {

// Checks three kinds of bookkeeping around loaded data: the registry and its written list, the
// parser of the preload list, and the timed load log. The fixture gives each test its own
// temporary directory, points the load log into it and collects debug lines, so results are read
// back from real files or from the captured lines. Registry and log state outlive a single test,
// so they are reset before and after each one. The log's on/off setting has to be configured
// before the first timed load, because that is when it is decided.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LoadedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_loaded");
    ResetLoadedFiles();
    SetLoadLogPath((dir_ / "loadlog.txt").string());
    os::SetDebugSink([this](std::string_view l) { lines_.emplace_back(l); });
  }
  void TearDown() override {
    os::SetDebugSink(nullptr);
    ResetLoadedFiles();
    configStore.ReadConfig("", "/nonexistent/config.xml");
    std::filesystem::remove_all(dir_);
  }
  void Config(const std::string& body) {
    std::ofstream(dir_ / "config.xml") << "<config>" << body << "</config>";
    configStore.ReadConfig(dir_.string() + "/", "config.xml");
  }
  std::filesystem::path dir_;
  std::vector<std::string> lines_;
};

TEST_F(LoadedFilesTest, ListIsWrittenInByteOrderWithEachNameOnce) {
  RegisterLoadedFile("x/plane.x", kLoadedMesh);
  RegisterLoadedFile("timeline.xml", kLoadedLayout);
  RegisterLoadedFile("a.png", kLoadedTexture);
  RegisterLoadedFile("timeline.xml", kLoadedTimeline);  // second registration keeps the first kind
  RegisterLoadedFile("B.png", kLoadedTexture);           // upper case sorts first, byte-wise
  EXPECT_EQ(LoadedFiles().at("timeline.xml"), kLoadedLayout);
  WriteLoadedFileList((dir_ / "datafiles.txt").string());
  EXPECT_EQ(Slurp(dir_ / "datafiles.txt"), "B.png\na.png\ntimeline.xml\nx/plane.x\n");
  // A list that cannot be created writes nothing and does not fail.
  WriteLoadedFileList((dir_ / "no/such/dir/datafiles.txt").string());
}

TEST_F(LoadedFilesTest, PreloadListLoadsMeshesAndImagesOnly) {
  std::string text =
      "models/ship.x\n"
      "effects/ship.xml\n"
      "x/plane.x\n"
      "images/a.png\n"
      "images/b.jpg\n"
      "shaders/glow.h\n"
      "both.x.png\n"
      "crlf/thing.x\r\n"
      "last/without/newline.png";
  std::vector<PreloadItem> items = ParsePreloadList(text);
  // Nine lines give five items: the .xml and .h lines, x/plane.x and the last line, which has no
  // newline, are left out.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].name, "models/ship.x");
  EXPECT_TRUE(items[0].mesh);
  EXPECT_FALSE(items[0].image);
  EXPECT_EQ(items[1].name, "images/a.png");
  EXPECT_TRUE(items[1].image);
  EXPECT_EQ(items[2].name, "images/b.jpg");
  EXPECT_TRUE(items[3].mesh && items[3].image) << "a line can ask for both";
  // The carriage return of the CRLF line is not part of the name.
  EXPECT_EQ(items[4].name, "crlf/thing.x");
}

TEST_F(LoadedFilesTest, PreloadLinesAreCutAt1023Characters) {
  std::string fits = std::string(1019, 'b') + ".png";        // exactly 1023 characters
  std::string cut = std::string(1020, 'c') + ".png";         // loses its last "g"
  std::string longMesh = std::string(1100, 'a') + ".x";      // loses ".x"
  std::vector<PreloadItem> items = ParsePreloadList(fits + "\n" + cut + "\n" + longMesh + "\n");
  // The second line is 1024 characters and is cut to end in ".pn"; the third is 1102 and keeps
  // only its a's. The cut-off tail, which still ends in ".x", must not turn up as an item of its
  // own.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, fits);
  EXPECT_TRUE(items[0].image);
}

TEST_F(LoadedFilesTest, LoadLogWritesHeaderAndLinesWhenSwitchedOn) {
  Config("<write_load_log>1</write_load_log>");
  // Times go in as milliseconds and are printed as seconds with three decimals, so 1234 becomes
  // 1.234.
  LogLoadTime("Mesh", "x/ship.x", 1234);
  LogLoadTime("Texture", "a.png", 5);
  EXPECT_EQ(Slurp(dir_ / "loadlog.txt"),
            "LOAD TIME LOG\n\nMesh:x/ship.x loaded in 1.234 s\nTexture:a.png loaded in 0.005 s\n");
  ASSERT_GE(lines_.size(), 1u);
  EXPECT_EQ(lines_.back(), "Texture:a.png loaded in 0.005 s\n");
}

TEST_F(LoadedFilesTest, LoadLogStaysOffForTheRunWhenNotSwitchedOn) {
  for (const char* body : {"", "<write_load_log>0</write_load_log>", "<write_load_log>2</write_load_log>",
                           "<write_load_log>0.9</write_load_log>"}) {
    // Without this reset the decision made for the first body would also hold for the later ones,
    // and they would test nothing.
    ResetLoadedFiles();
    SetLoadLogPath((dir_ / "loadlog.txt").string());
    Config(body);
    lines_.clear();
    LogLoadTime("Mesh", "x/ship.x", 1234);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "loadlog.txt")) << body;
    for (const auto& l : lines_) EXPECT_EQ(l.find("loaded in"), std::string::npos) << body;
  }
  // The decision is taken once: switching it on later changes nothing.
  Config("<write_load_log>1</write_load_log>");
  // No reset came before this call, so the decision from the loop's last body still stands.
  LogLoadTime("Mesh", "x/ship.x", 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "loadlog.txt"));
}

}  // namespace
