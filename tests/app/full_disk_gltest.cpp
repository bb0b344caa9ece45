// Pictures written onto a disk that has no room (a file size limit, as
// ulimit -f sets it, fails writes the way a full disk does): the run says
// which file could not be written and why, ends with a non-zero code, and
// leaves no empty or cut picture behind a success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/player_process.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_full_disk");
    fs::create_directories(dir_ / "x");
    fs::copy_file(fs::path(DP_SOURCE_DIR) / "sample" / "x" / "plane.x", dir_ / "x" / "plane.x");
    std::ofstream(dir_ / "config.xml")
        << "<config><timeline_file>timeline.txt</timeline_file><music_file>"
        << (fs::path(DP_SOURCE_DIR) / "sample" / "music.ogg").string()
        << "</music_file><start_time>0</start_time><end_time>0.3</end_time>"
           "<rewind_speed_fast>8</rewind_speed_fast><rewind_speed_slow>0.25</rewind_speed_slow>"
           "<windowres>320,180</windowres><dialog>0</dialog><music_volume>0</music_volume></config>\n";
    std::ofstream(dir_ / "timeline.txt") << "// nothing to draw\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the player in the folder with every file it writes held to `limit`
  // bytes; its messages go through a pipe, which the limit does not touch.
  int Run(const std::string& args, long limit) {
    PlayerProcess::Launch launch;
    launch.dir = dir_;
    launch.args = {"--headless"};
    std::istringstream words(args);
    for (std::string w; words >> w;) launch.args.push_back(w);
    launch.stderrFile = dir_ / "stderr.txt";
    launch.fileSizeLimit = limit;
    PlayerProcess player(launch);
    const int code = player.Finish(60000);
    err_ = player.Stderr();
    return code;
  }

  fs::path dir_;
  std::string err_;
};

TEST_F(FullDisk, AScreenshotThatCannotBeWrittenNamesTheFileAndTheReason) {
  // A picture of this size takes well over 300 bytes.
  EXPECT_NE(Run("--step 20 --screenshot 0.1:shot.png", 300), 0) << err_;
  EXPECT_NE(err_.find("Could not write shot.png (File too large)"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "shot.png")) << "a cut picture is left behind";
  // With room the same run writes a whole picture and succeeds.
  EXPECT_EQ(Run("--step 20 --screenshot 0.1:shot.png", 1 << 20), 0) << err_;
  EXPECT_GT(fs::file_size(dir_ / "shot.png"), 300u);
}

TEST_F(FullDisk, APictureCaptureThatCannotWriteAFrameStopsAndFails) {
  fs::create_directories(dir_ / "frames");
  EXPECT_NE(Run("--capture frames --capture-fps 10", 300), 0) << err_;
  EXPECT_NE(err_.find("cannot write frames/frame_00000.png (File too large)"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("(complete)"), std::string::npos) << err_;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames"))
    EXPECT_GT(entry.file_size(), 300u) << entry.path() << " is not a whole picture";
}

}  // namespace
