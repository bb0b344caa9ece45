// --watch: file changes on disk become F5 / F6 requests, one per burst of saves.
#include "app/live_reload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "data/source_files.h"

namespace {

class LiveReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dp_watch_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "fx");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ResetLoadedFiles();
    ResetShaderFiles();
    ResetShellFlags();
    Write("fx/a.xml", "<e type=\"x\"/>");
    Write("fx/b.h", "// shader");
    RegisterLoadedFile("fx/a.xml", kLoadedLayout);
    RegisterLoadedFile("fx/mesh.x", kLoadedMesh);
    NoteShaderFile("fx/b.h");
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    ResetLoadedFiles();
    ResetShaderFiles();
    ResetShellFlags();
  }
  static void Write(const std::string& path, const std::string& body) { std::ofstream(path) << body; }
  // One frame at a given millisecond of the test's clock.
  void FrameAt(LiveReload& r, uint32_t ms) {
    now_ = ms;
    r.Frame();
  }
  std::filesystem::path dir_, old_;
  uint32_t now_ = 0;
};

TEST_F(LiveReloadTest, AnEditedXmlAsksForOneReloadAfterTheBurst) {
  LiveReload r(100, [this] { return now_; });
  ASSERT_TRUE(r.Active());
  FrameAt(r, 0);  // starts watching what was loaded
  ::testing::internal::CaptureStderr();
  Write("fx/a.xml", "<e type=\"x\" v=\"1\"/>");
  FrameAt(r, 10);
  EXPECT_FALSE(shell.reloadRequested) << "still inside the burst";
  Write("fx/a.xml", "<e type=\"x\" v=\"2\"/>");  // a second save 40 ms later
  FrameAt(r, 50);
  FrameAt(r, 120);
  EXPECT_FALSE(shell.reloadRequested) << "the second save restarted the quiet time";
  FrameAt(r, 151);
  EXPECT_TRUE(shell.reloadRequested);
  EXPECT_FALSE(shell.shaderReloadRequested);
  EXPECT_EQ(r.XmlReloads(), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "watch: fx/a.xml changed, reloading the effect files (F5)\n");
  shell.reloadRequested = false;
  FrameAt(r, 400);
  EXPECT_FALSE(shell.reloadRequested) << "nothing changed since";
}

TEST_F(LiveReloadTest, ShaderEditsAskForTheShaderReloadAndEditorSavesAreSeen) {
  LiveReload r(100, [this] { return now_; });
  FrameAt(r, 0);
  // An editor that saves by writing a new file and renaming it over the old one.
  Write("fx/b.h.tmp", "// new");
  std::filesystem::rename("fx/b.h.tmp", "fx/b.h");
  FrameAt(r, 10);
  FrameAt(r, 200);
  EXPECT_TRUE(shell.shaderReloadRequested);
  EXPECT_FALSE(shell.reloadRequested);
  shell.shaderReloadRequested = false;
  // Removed and made again: still watched.
  std::filesystem::remove("fx/b.h");
  FrameAt(r, 300);
  Write("fx/b.h", "// again");
  FrameAt(r, 310);
  FrameAt(r, 500);
  EXPECT_TRUE(shell.shaderReloadRequested);
  EXPECT_EQ(r.ShaderReloads(), 2);
}

TEST_F(LiveReloadTest, FilesLoadedLaterAreWatchedAndOthersIgnored) {
  LiveReload r(100, [this] { return now_; });
  FrameAt(r, 0);
  Write("fx/mesh.x", "xof 0303txt 0032");  // a mesh is not reloaded by F5
  Write("fx/late.xml", "<e/>");
  RegisterLoadedFile("fx/late.xml", kLoadedLayout);
  FrameAt(r, 10);
  FrameAt(r, 200);
  EXPECT_FALSE(shell.reloadRequested);
  Write("fx/late.xml", "<e v=\"1\"/>");
  FrameAt(r, 210);
  FrameAt(r, 400);
  EXPECT_TRUE(shell.reloadRequested);
}

}  // namespace
