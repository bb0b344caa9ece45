// The bundled sample in scratch copies: played from datapack.dat with the loose timeline and
// music removed, and with one asset file missing at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"
#include "support/player_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Starts `program args` in `dir` with standard error into a file beside it.
PlayerProcess Start(const fs::path& dir, const std::string& program, std::vector<std::string> args) {
  PlayerProcess::Launch launch;
  launch.dir = dir;
  launch.program = program;
  launch.args = std::move(args);
  launch.stderrFile = dir.parent_path() / (dir.filename().string() + ".err");
  return PlayerProcess(launch);
}

// A headless capture of the first `frames` seconds at 320 x 180 into dir/cap.
std::vector<std::string> CaptureArgs(int frames) {
  return {"--headless", "--quiet", "--capture", "cap", "--capture-size", "320x180", "--capture-fps", "1",
          "--frames", std::to_string(frames), "-auto"};
}

std::vector<uint8_t> Picture(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  image::Image img;
  EXPECT_TRUE(image::Decode(bytes.data(), bytes.size(), &img)) << path;
  return img.bgra;
}

class SamplePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_sample_pack");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A copy of the sample (without a pack of its own) under `name`.
  fs::path Copy(const std::string& name) {
    fs::path d = dir_ / name;
    fs::copy(fs::path(DP_SOURCE_DIR) / "sample", d, fs::copy_options::recursive);
    fs::remove(d / "datapack.dat");
    return d;
  }
  fs::path dir_;
};

TEST_F(SamplePackTest, ThePackedTimelineAndMusicPlayLikeTheLooseFiles) {
  fs::path loose = Copy("loose"), packed = Copy("packed");
  const std::string datapack = (fs::path(DP_PLAYER).parent_path() / "datapack").string();
  PlayerProcess pack = Start(packed, datapack, {"-o", "datapack.dat", "timeline.txt", "music.ogg"});
  pack.Finish();
  ASSERT_EQ(pack.Code(), 0) << pack.Stderr();
  fs::remove(packed / "timeline.txt");
  fs::remove(packed / "music.ogg");
  PlayerProcess a = Start(loose, DP_PLAYER, CaptureArgs(13));
  PlayerProcess b = Start(packed, DP_PLAYER, CaptureArgs(13));
  a.Finish();
  b.Finish();
  ASSERT_EQ(a.Code(), 0) << a.Stderr();
  ASSERT_EQ(b.Code(), 0) << b.Stderr();
  EXPECT_EQ(b.Stderr().find("music.ogg"), std::string::npos) << "the music comes from the pack:\n" << b.Stderr();
  // The title (timed by the music) and the lit room are the same pictures as from loose files.
  for (const char* frame : {"frame_00004.png", "frame_00012.png"})
    EXPECT_EQ(Picture(packed / "cap" / frame), Picture(loose / "cap" / frame)) << frame;
}

// The frames exactly on the boundaries of the games (72 s: particles to the cubicle, 80 s:
// the cubicle to the arena) show a picture: there both sections' entries are active, and the
// one that ends must not draw over the one that starts. The run starts at 72 s, where the
// particles' entries are still active too.
TEST_F(SamplePackTest, TheGamesBoundariesShowAPictureNotABlackFrame) {
  fs::path copy = Copy("games");
  std::ifstream in(copy / "config.xml");
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = config.find("<start_time>0</start_time>");
  ASSERT_NE(at, std::string::npos);
  config.replace(at, std::strlen("<start_time>0</start_time>"), "<start_time>72</start_time>");
  std::ofstream(copy / "config.xml") << config;
  PlayerProcess run = Start(copy, DP_PLAYER, CaptureArgs(9));
  run.Finish();
  ASSERT_EQ(run.Code(), 0) << run.Stderr();
  for (const auto& [second, frame] : {std::pair{72, "frame_00000.png"}, std::pair{76, "frame_00004.png"},
                                      std::pair{80, "frame_00008.png"}}) {
    const std::vector<uint8_t> px = Picture(copy / "cap" / frame);
    ASSERT_FALSE(px.empty()) << second;
    size_t dark = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) dark += px[i] + px[i + 1] + px[i + 2] < 30;
    EXPECT_LT(dark * 4, px.size() / 2) << "more than half of the frame at " << second << " s is black";
  }
}

// One asset file removed at a time: a file the demo cannot do without ends the run with its
// box (exit code 255, the text on standard error), the others are reported and the demo
// plays on; nothing crashes. Each run goes a little past the first use of its file.
TEST_F(SamplePackTest, AMissingAssetGivesItsBoxOrItsWarningNeverACrash) {
  struct Removal {
    const char* file;
    int frames;  // seconds of the demo to play
    int code;
    const char* says;
  };
  const Removal removals[] = {
      {"config.xml", 2, 255, "The configuration file config.xml was not found"},
      {"fx/grid.xml", 2, 255, "Effect xml file \"fx/grid.xml\" not found or error in parsing."},
      {"materials/shiny.xml", 10, 255, "Missing \"tech\" from effect xml \"materials/shiny.xml\""},
      {"x/figure.x", 18, 255, "Missing x file \"x/figure.x\"!!"},
      {"shaders/deferred_mixer.h", 10, 0, "Shader error!"},
      {"music.ogg", 2, 0, "music file music.ogg cannot be played (file not found)"},
      {"images/intro.png", 2, 0, "image \"images/intro.png\": cannot be opened"},
      {"sync/sync_cam.px.track", 10, 0, ""},
  };
  std::vector<PlayerProcess> runs;
  for (const Removal& r : removals) {
    std::string name = r.file;
    for (char& c : name)
      if (c == '/' || c == '.') c = '_';
    fs::path copy = Copy(name);
    ASSERT_TRUE(fs::remove(copy / r.file)) << r.file;
    runs.push_back(Start(copy, DP_PLAYER, CaptureArgs(r.frames)));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].Finish();
    SCOPED_TRACE(removals[i].file);
    EXPECT_EQ(runs[i].Code(), removals[i].code) << runs[i].Stderr();
    EXPECT_NE(runs[i].Stderr().find(removals[i].says), std::string::npos) << runs[i].Stderr();
  }
}

}  // namespace
