// The music player on real decoders and real (dummy-driver) output: seconds in,
// whole milliseconds kept, seconds out, for files of several formats.
#include "demo/music_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "audio_fixtures.h"
#include "data/data_pack.h"
#include "data/loaded_files.h"
#include "platform/os/clock.h"
#include "platform/os/message.h"

namespace {

namespace fs = std::filesystem;
using audio_fixtures::Bytes;

// Loads encoded files through MusicPlayer and checks the position it reports after seeking,
// playing, pausing and failing to load. The fixture gives each test a directory to write songs
// into and an empty list of loaded files. Exact positions are tested under a stepped clock that
// the test moves by hand, while one test sleeps in real time and allows a wide range. The clock
// and the box setting are global, so TearDown puts both back.
class MusicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "music_player_test";
    fs::create_directories(dir_);
    ResetLoadedFiles();
    os::SetBoxesEnabled(false);
  }
  void TearDown() override {
    // The test body has returned by now and its local SteppedClock is gone, so the global pointer
    // must be dropped before anything else asks for the time.
    os::SetClock(nullptr);
    os::SetBoxesEnabled(true);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(audio_fixtures::WriteFile(path, bytes));
    return path;
  }

  fs::path dir_;
};

// Files long enough for a 61.5 s position: 62 s of silence in each sampled
// format (silence encodes fast), and a 69 s module.
std::vector<std::pair<std::string, Bytes>> LongFiles() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& f : audio_fixtures::SampledFormats()) {
    // The furthest position asked for is 61.5 s plus 0.25 s of playing, 61.75 s, so 62 s still
    // leaves a quarter of a second before the end.
    out.emplace_back(f.name, audio_fixtures::Encode(f, 1, audio_fixtures::Silence(f.rate, 1, 62.0)));
  }
  out.emplace_back("mod", audio_fixtures::MakeModule(9));
  return out;
}

TEST_F(MusicPlayerTest, KeepsWholeMillisecondsInEveryFormat) {
  os::SteppedClock clock(16);
  os::SetClock(&clock);
  for (const auto& [name, bytes] : LongFiles()) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    MusicPlayer music;
    ASSERT_TRUE(music.Load(Write("long." + name, bytes)));
    EXPECT_TRUE(music.IsLoaded());
    // Loaded paused at the start: the stream exists but does not play.
    EXPECT_FALSE(music.IsPlaying());
    EXPECT_EQ(music.GetPosition(), 0.0f);

    music.SetPosition(12.3456f);
    // 12.3456 s is kept as 12345 ms, so the last digit is cut off, not rounded up to 12.346.
    EXPECT_EQ(music.GetPosition(), 12.345f);
    music.SetPosition(61.5f);
    EXPECT_EQ(music.GetPosition(), 61.5f);

    // At volume 0 the stream is silent but plays and keeps time.
    music.SetVolume(0.0f);
    music.SetPaused(false);
    EXPECT_TRUE(music.IsPlaying());
    clock.Advance(250);
    // Only the stepped clock moves playback on, so 61.5 s plus 250 ms can be compared exactly.
    EXPECT_EQ(music.GetPosition(), 61.75f);

    music.SetPaused(true);
    EXPECT_FALSE(music.IsPlaying());
    clock.Advance(250);
    // The clock moved another 250 ms, but paused time does not count towards the position.
    EXPECT_EQ(music.GetPosition(), 61.75f);
  }
}

TEST_F(MusicPlayerTest, VolumeZeroStillPlaysInRealTime) {
  const auto& wav = audio_fixtures::SampledFormats()[0];
  MusicPlayer music;
  ASSERT_TRUE(music.Load(Write("short.wav", audio_fixtures::Encode(wav, 1, audio_fixtures::Sweep(wav.rate, 1, 5.0)))));
  music.SetVolume(0.0f);
  music.SetPosition(1.0f);
  music.SetPaused(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(music.IsPlaying());
  // Playing began at 1.0 s and ran for about 0.3 s of real time, so roughly 1.3 s is expected. The
  // lower bound allows for output that starts late, the upper one for a slow machine, and both lie
  // inside the 5 s file.
  EXPECT_GT(music.GetPosition(), 1.1f);
  EXPECT_LT(music.GetPosition(), 4.0f);
}

TEST_F(MusicPlayerTest, FailedLoadLeavesThePlayerSilentAtZero) {
  const auto& vorbis = audio_fixtures::SampledFormats()[2];
  Bytes ogg = audio_fixtures::Encode(vorbis, 1, audio_fixtures::Sweep(vorbis.rate, 1, 1.0));
  const std::string text = "<timeline>not music</timeline>\n";
  struct Bad {
    const char* what;
    std::string path;
  } bad[] = {
      {"missing", (dir_ / "missing.ogg").string()},
      {"empty", Write("empty.ogg", {})},
      {"text", Write("text.ogg", Bytes(text.begin(), text.end()))},
      {"truncated ogg", Write("cut.ogg", Bytes(ogg.begin(), ogg.begin() + 80))},
  };
  std::string good = Write("good.ogg", ogg);
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // The second round loads a good file first, so a failed load must also drop the stream that
    // was there before.
    for (bool loadedBefore : {false, true}) {
      MusicPlayer music;
      if (loadedBefore) {
        ASSERT_TRUE(music.Load(good));
      }
      EXPECT_FALSE(music.Load(b.path));
      EXPECT_FALSE(music.IsLoaded());
      music.SetVolume(1.0f);
      // Seeking and unpausing without a stream must be harmless: 5 s is asked for, yet the
      // position still reads 0.
      music.SetPosition(5.0f);
      music.SetPaused(false);
      EXPECT_FALSE(music.IsPlaying());
      EXPECT_EQ(music.GetPosition(), 0.0f);
    }
    // The name is recorded as a music file whether or not it loaded.
    ASSERT_EQ(LoadedFiles().count(b.path), 1u);
    EXPECT_EQ(LoadedFiles().at(b.path), kLoadedMusic);
  }
}

TEST_F(MusicPlayerTest, PlaysFromTheDataPack) {
  const auto& wav = audio_fixtures::SampledFormats()[0];
  Bytes song = audio_fixtures::Encode(wav, 1, audio_fixtures::Sweep(wav.rate, 1, 2.0));
  // datapack.dat: NUL-terminated name, little-endian size, bytes; an unrelated
  // entry first so the scan has to skip one.
  Bytes pack;
  auto entry = [&](const std::string& name, const Bytes& bytes) {
    pack.insert(pack.end(), name.begin(), name.end());
    pack.push_back(0);
    uint32_t n = static_cast<uint32_t>(bytes.size());
    // Lowest byte first: a size of 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) pack.push_back(static_cast<uint8_t>(n >> (8 * i)));
    pack.insert(pack.end(), bytes.begin(), bytes.end());
  };
  entry("timeline.txt", Bytes(10, 'x'));
  // Stored with a data/ prefix but loaded below as plain song.wav, so the lookup must match the
  // name without its directory.
  entry("data/song.wav", song);
  fs::path packDir = dir_ / "packed";
  fs::create_directories(packDir);
  ASSERT_TRUE(audio_fixtures::WriteFile((packDir / kDataPackName).string(), pack));
  fs::path before = fs::current_path();
  // The pack is found through the working directory, which the whole process shares. Both loads
  // run here and only their results are kept, so the directory is restored before anything is
  // checked.
  fs::current_path(packDir);
  MusicPlayer fromPack;
  bool loaded = fromPack.Load("song.wav");
  MusicPlayer notInPack;
  bool missing = notInPack.Load("other.wav");
  fs::current_path(before);
  EXPECT_TRUE(loaded);
  // The working directory has already changed back, so seeking must not need to find the pack
  // again.
  fromPack.SetPosition(1.5f);
  EXPECT_EQ(fromPack.GetPosition(), 1.5f);
  EXPECT_FALSE(missing);
  EXPECT_EQ(notInPack.GetPosition(), 0.0f);
}

TEST(MusicMilliseconds, TruncatesSecondsAndKeepsInRange) {
  const struct {
    // Negative values and NaN give 0, and values too large for 32 bits give UINT32_MAX. For
    // example 1e10 s would be 1e13 ms, far above the limit of about 4.29e9.
    float seconds;
    uint32_t ms;
  } cases[] = {
      {12.3456f, 12345},  {61.5f, 61500},       {0.0f, 0},
      {0.0009f, 0},       {-0.5f, 0},           {-1e9f, 0},
      {1e10f, UINT32_MAX}, {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), UINT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(MusicMilliseconds(c.seconds), c.ms);
  }
}

}  // namespace
