// --watch: file changes on disk become F5 / F6 requests, one per burst of saves.
#include "app/live_reload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "data/source_files.h"

namespace {

// Runs LiveReload against real files in a scratch folder, with a hand-set clock in place of real
// time. SetUp makes that folder the working directory, so the registered relative names, the names
// in the messages and the files written all agree. The lists of loaded and shader files and the
// shell flags are global, so they are cleared before and after each test. A test runs one frame to
// start the watch, writes files, runs a frame that notices them and another past the 100 ms quiet
// time, then checks what was asked for.
class LiveReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dp_watch_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "fx");
    // Kept before the move, because TearDown must leave the scratch folder before removing it.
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
  // Actions that record what they were asked to reload.
  LiveReloadActions Recording() {
    // The callbacks capture the fixture, so a LiveReload holding them must not outlive the test.
    // Their int result picks the message: 1 for reloaded, 0 when the old one stays, -1 for an
    // image nothing uses.
    LiveReloadActions a;
    a.shaders = [this](const std::set<std::string>& files) {
      shaderBursts_.push_back(files);
      return std::string("reloaded 1 shader");
    };
    a.image = [this](const std::string& f) {
      images_.push_back(f);
      return f == "fx/broken.png" ? 0 : f == "fx/never.png" ? -1 : 1;
    };
    a.mesh = [this](const std::string& f) {
      meshes_.push_back(f);
      return f == "fx/prop.x" ? 0 : 1;
    };
    return a;
  }
  std::vector<std::set<std::string>> shaderBursts_;
  std::vector<std::string> images_, meshes_;
  // One frame at a given millisecond of the test's clock.
  void FrameAt(LiveReload& r, uint32_t ms) {
    // Set before the call, since Frame learns the time through the test's lambda, which returns
    // now_.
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
  // Here 110 ms have passed since the frame that saw the first save, but only 70 since the one at
  // 50 that saw the second, so a quiet time that did not restart would fire now. At 151 it is 101
  // ms, just over the limit.
  FrameAt(r, 120);
  EXPECT_FALSE(shell.reloadRequested) << "the second save restarted the quiet time";
  FrameAt(r, 151);
  EXPECT_TRUE(shell.reloadRequested);
  EXPECT_FALSE(shell.shaderReloadRequested);
  EXPECT_EQ(r.XmlReloads(), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "watch: fx/a.xml changed, reloading the effect files (F5)\n");
  // Cleared by hand because no player loop runs here to take the request; a flag set again by 400
  // would mean the same burst was reported twice.
  shell.reloadRequested = false;
  FrameAt(r, 400);
  EXPECT_FALSE(shell.reloadRequested) << "nothing changed since";
}

TEST_F(LiveReloadTest, ShaderEditsReloadTheShadersInPlaceAndEditorSavesAreSeen) {
  LiveReload r(100, [this] { return now_; }, Recording());
  FrameAt(r, 0);
  ::testing::internal::CaptureStderr();
  // An editor that saves by writing a new file and renaming it over the old one.
  Write("fx/b.h.tmp", "// new");
  // The rename puts a different file under the old name, so a watch tied to the original file
  // rather than its name would miss this save. The temporary name must not show up in the burst.
  std::filesystem::rename("fx/b.h.tmp", "fx/b.h");
  FrameAt(r, 10);
  FrameAt(r, 200);
  ASSERT_EQ(shaderBursts_.size(), 1u);
  EXPECT_EQ(shaderBursts_[0], std::set<std::string>{"fx/b.h"});
  EXPECT_FALSE(shell.shaderReloadRequested) << "not F6, which leaves some effects' shaders alone";
  EXPECT_FALSE(shell.reloadRequested);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "watch: fx/b.h changed, reloaded 1 shader\n");
  // Removed and made again: still watched. An include noted later is watched from then on.
  Write("fx/inc.h", "// included");
  NoteShaderFile("fx/inc.h");
  // The frame at 300 sees the name without a file, and is also the first to know of fx/inc.h. Both
  // writes then fall before the frame at 310 and form one burst.
  std::filesystem::remove("fx/b.h");
  FrameAt(r, 300);
  Write("fx/b.h", "// again");
  Write("fx/inc.h", "// edited");
  FrameAt(r, 310);
  FrameAt(r, 500);
  ASSERT_EQ(shaderBursts_.size(), 2u);
  EXPECT_EQ(shaderBursts_[1], (std::set<std::string>{"fx/b.h", "fx/inc.h"}));
  // Counts bursts, not files: one file and then two files make 2.
  EXPECT_EQ(r.ShaderReloads(), 2);
}

TEST_F(LiveReloadTest, ImagesAndMeshesAreReadAgainUnderTheirEntries) {
  RegisterLoadedFile("fx/a.png", kLoadedTexture);
  RegisterLoadedFile("fx/broken.png", kLoadedTexture);
  RegisterLoadedFile("fx/never.png", kLoadedTexture);
  RegisterLoadedFile("fx/prop.x", kLoadedOther);  // a plain mesh
  // Same kind as fx/prop.x, yet it must reach neither callback and print no line, so the kind
  // alone cannot decide what is reloaded.
  RegisterLoadedFile("config.xml", kLoadedOther);
  LiveReload r(100, [this] { return now_; }, Recording());
  FrameAt(r, 0);
  ::testing::internal::CaptureStderr();
  // None of these files existed at the first frame, so this also covers names that are watched
  // before their file appears.
  for (const char* f : {"fx/a.png", "fx/broken.png", "fx/never.png", "fx/mesh.x", "fx/prop.x", "config.xml"})
    Write(f, "new");
  FrameAt(r, 10);
  FrameAt(r, 200);
  EXPECT_EQ(images_, (std::vector<std::string>{"fx/a.png", "fx/broken.png", "fx/never.png"}));
  EXPECT_EQ(meshes_, (std::vector<std::string>{"fx/mesh.x", "fx/prop.x"}));
  EXPECT_FALSE(shell.reloadRequested) << "neither is an F5 matter";
  EXPECT_TRUE(shaderBursts_.empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "watch: fx/a.png changed, reloaded the image\n"
            "watch: fx/broken.png changed, the old image stays\n"
            "watch: fx/never.png changed, nothing uses it (it did not load when asked for)\n"
            "watch: fx/mesh.x changed, reloaded 1 mesh\n"
            "watch: fx/prop.x changed, the old mesh stays\n");
}

TEST_F(LiveReloadTest, FilesLoadedLaterAreWatchedAndOthersIgnored) {
  LiveReload r(100, [this] { return now_; }, Recording());
  FrameAt(r, 0);
  Write("fx/mesh.x", "xof 0303txt 0032");  // a mesh is not reloaded by F5
  Write("fx/late.xml", "<e/>");
  RegisterLoadedFile("fx/late.xml", kLoadedLayout);
  // The first frame that knows fx/late.xml. Its content from before the registration is the
  // starting point, not a change, so only the later write may ask for a reload.
  FrameAt(r, 10);
  FrameAt(r, 200);
  EXPECT_FALSE(shell.reloadRequested);
  Write("fx/late.xml", "<e v=\"1\"/>");
  FrameAt(r, 210);
  FrameAt(r, 400);
  EXPECT_TRUE(shell.reloadRequested);
}

}  // namespace
