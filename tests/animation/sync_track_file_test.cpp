// Track files: exact bytes, loading of good and damaged files, saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "animation/track_file.h"
#include "platform/os/debug.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The 22 bytes of keys (0, 1.5, linear) and (16, -2, step).
const std::vector<uint8_t> kTwoKeyFile = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0xC0, 0x3F, 0x01, 0x10, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0xC0, 0x00};

// Each test runs in a fresh directory with its own device, so tests share no files or tracks.
// Write puts raw bytes on disk for GetTrack to load, and Read returns what SaveTracks wrote.
// lines_ gathers the debug output, which most tests use to check that a problem was reported, or
// that none was.
class TrackFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestDir("dp_track_files");
    fs::create_directories(root_ / "sync");
    device_.trackDirectory = (root_ / "sync").string();
    // The line arrives as a view, so it is copied into a string that can be checked after the
    // call. The lambda holds this, which is why TearDown takes the sink away before the fixture is
    // destroyed.
    os::SetDebugSink([this](std::string_view l) { lines_.emplace_back(l); });
  }
  void TearDown() override {
    os::SetDebugSink(nullptr);
    fs::remove_all(root_);
  }

  // Subdirectories in the name must already exist, since ofstream makes none. The stream closes on
  // return, so the bytes are in the file before the next call loads it.
  void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(root_ / "sync" / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that is missing gives an empty vector, so comparing sizes or bytes also proves that the
  // file exists.
  std::vector<uint8_t> Read(const std::string& file) {
    std::ifstream in(root_ / "sync" / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
  SyncDevice device_{"sync"};
  std::vector<std::string> lines_;
};

TEST_F(TrackFiles, PathJoinsBaseNameTrackNameAndExtension) {
  EXPECT_EQ(TrackFilePath(device_, "camera.x"), device_.trackDirectory + "/sync_camera.x.track");
  // A slash in the track name is kept, so the prefix joins the first component and the file lies
  // in the subdirectory sync_fx.
  EXPECT_EQ(TrackFilePath(device_, "fx/glow.ON"), device_.trackDirectory + "/sync_fx/glow.ON.track");
  SyncDevice plain("sync");
  EXPECT_EQ(TrackFilePath(plain, "camera.x"), "sync/sync_camera.x.track");
}

TEST_F(TrackFiles, NamesThatLeaveTheDirectoryHaveNoPath) {
  // The refusal goes by components, not by where the path ends up: "a/.." would stay inside the
  // directory and is still refused because one component is exactly "..".
  for (const char* name : {"/etc/passwd", "../x", "a/../../x", "a/..", "x/../../.."})
    EXPECT_EQ(TrackFilePath(device_, name), "") << name;
  // ".." only as part of a longer component stays inside.
  for (const char* name : {"a..b", "..x/y", "x/y..", "a/.../b"})
    EXPECT_NE(TrackFilePath(device_, name), "") << name;
}

TEST_F(TrackFiles, SavesTheExactBytesAndReadsThemBack) {
  SyncTrack& t = GetTrack(device_, "camera.x", true);
  t.keys = {{0, 1.5f, 1}, {16, -2.0f, 0}};
  SaveTracks(device_);
  EXPECT_EQ(Read("sync_camera.x.track"), kTwoKeyFile);

  // A second device holds no tracks yet, so these keys can only come from the file and not from
  // the track still in memory.
  SyncDevice other("sync");
  other.trackDirectory = device_.trackDirectory;
  SyncTrack& back = GetTrack(other, "camera.x", false);
  ASSERT_EQ(back.keys.size(), 2u);
  EXPECT_EQ(back.keys[0].row, 0);
  EXPECT_EQ(back.keys[0].value, 1.5f);
  EXPECT_EQ(back.keys[0].interpolation, 1);
  EXPECT_EQ(back.keys[1].row, 16);
  EXPECT_EQ(back.keys[1].value, -2.0f);
  EXPECT_EQ(back.keys[1].interpolation, 0);
  EXPECT_TRUE(lines_.empty());
}

// One key of a track file: row, value, interpolation byte.
void AppendKey(std::vector<uint8_t>& file, int32_t row, float value, uint8_t interpolation) {
  // Unsigned, so that the shifts below are well defined for negative rows too.
  uint32_t r = static_cast<uint32_t>(row);
  uint32_t v;
  // Copies the bit pattern without conversion: 1.5f is 0x3FC00000 and ends up in the file as 00 00
  // C0 3F.
  std::memcpy(&v, &value, 4);
  // Lowest byte first whatever the byte order of the machine, so row 16 becomes 10 00 00 00.
  for (uint32_t word : {r, v})
    for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(word >> (8 * b)));
  file.push_back(interpolation);
}

// A four-byte count followed by nine bytes a key, so two keys take 4 + 2 * 9 = 22 bytes. Keys are
// written in the order given, which lets a test build files that are out of order.
std::vector<uint8_t> TrackFileOf(const std::vector<SyncKey>& keys) {
  std::vector<uint8_t> file;
  uint32_t n = static_cast<uint32_t>(keys.size());
  for (int b = 0; b < 4; ++b) file.push_back(static_cast<uint8_t>(n >> (8 * b)));
  for (const SyncKey& k : keys) AppendKey(file, k.row, k.value, static_cast<uint8_t>(k.interpolation));
  return file;
}

TEST_F(TrackFiles, RowsOutOfOrderOrRepeatedAreSortedWithAWarningNamingTheFile) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  os::ResetWarnings();
  struct Case {
    const char* track;
    std::vector<SyncKey> inFile;
    std::vector<SyncKey> loaded;
  };
  // The lowest row is spelled -2147483647 - 1 because 2147483648 does not fit an int. Having both
  // extremes in one file also catches a sort that compares rows by subtracting them, which would
  // overflow.
  const Case cases[] = {
      // What one flipped bit made of a sample track: a late row before an earlier one.
      {"flipped", {{0, 1, 1}, {5, 2, 1}, {50000, 3, 1}, {10000, 4, 1}},
       {{0, 1, 1}, {5, 2, 1}, {10000, 4, 1}, {50000, 3, 1}}},
      {"reversed", {{30, 3, 0}, {20, 2, 0}, {10, 1, 0}}, {{10, 1, 0}, {20, 2, 0}, {30, 3, 0}}},
      // Of two keys on one row the later in the file counts, as a later edit would.
      {"repeated", {{10, 1, 1}, {20, 2, 1}, {10, 7, 0}}, {{10, 7, 0}, {20, 2, 1}}},
      {"extremes", {{2147483647, 1, 1}, {-2147483647 - 1, 2, 1}}, {{-2147483647 - 1, 2, 1}, {2147483647, 1, 1}}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the count of one below means one warning per file, however
    // many keys were out of place.
    warnings.clear();
    Write("sync_" + std::string(c.track) + ".track", TrackFileOf(c.inFile));
    SyncTrack& t = GetTrack(device_, c.track, false);
    ASSERT_EQ(t.keys.size(), c.loaded.size()) << c.track;
    for (size_t k = 0; k < t.keys.size(); ++k) {
      EXPECT_EQ(t.keys[k].row, c.loaded[k].row) << c.track << " key " << k;
      EXPECT_EQ(t.keys[k].value, c.loaded[k].value) << c.track << " key " << k;
      EXPECT_EQ(t.keys[k].interpolation, c.loaded[k].interpolation) << c.track << " key " << k;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.track;
    EXPECT_NE(warnings[0].find("sync_" + std::string(c.track) + ".track"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("not in ascending order"), std::string::npos) << warnings[0];
  }
  // The first case evaluated across its whole range, the index built from the sorted keys.
  const SyncTrack& flipped = GetTrack(device_, "flipped", false);
  // Halfway between row 0 (value 1) and row 5 (value 2), linear: 1.5.
  EXPECT_EQ(GetTrackValue(flipped, 2.5), 1.5f);
  // 20000 of the 40000 rows from 10000 to 50000 have passed, so the value is halfway from 4 to 3.
  // With the keys in file order this lookup would meet the wrong neighbours.
  EXPECT_EQ(GetTrackValue(flipped, 30000.0), 3.5f);
  // Past the last key its value holds.
  EXPECT_EQ(GetTrackValue(flipped, 60000.0), 3.0f);
  os::SetWarningSink(nullptr);
  os::ResetWarnings();
}

TEST_F(TrackFiles, KeysInOrderLoadAsWrittenWithoutAWarning) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  os::ResetWarnings();
  // Count 2, then row 1 with 1.0f and interpolation 3, then row 5 with 2.0f and interpolation
  // 0xFF. Interpolation bytes other than 0 and 1 load unchanged and cause no warning.
  Write("sync_t.track", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 3, 5, 0, 0, 0, 0, 0, 0, 0x40, 0xFF});
  SyncTrack& t = GetTrack(device_, "t", false);
  ASSERT_EQ(t.keys.size(), 2u);
  EXPECT_EQ(t.keys[0].row, 1);
  EXPECT_EQ(t.keys[1].row, 5);
  EXPECT_EQ(t.keys[1].value, 2.0f);
  EXPECT_EQ(t.keys[1].interpolation, 255);  // the byte is widened, not sign-extended
  EXPECT_TRUE(warnings.empty());
  os::SetWarningSink(nullptr);
  os::ResetWarnings();
}

// One file and what loading it must give: the number of keys, and whether a debug line is due. The
// text in what only labels a failed check.
struct DamagedCase {
  const char* what;
  std::vector<uint8_t> bytes;
  size_t keys;
  bool debugLine;
};

TEST_F(TrackFiles, EmptyOrDamagedFilesGiveAnEmptyTrack) {
  std::vector<uint8_t> withTrailing = kTwoKeyFile;
  withTrailing.push_back(0xAA);
  // The count is believed only if the bytes behind it can hold that many keys, nine each.
  // Otherwise the whole file is dropped: with its last byte missing, the two-key file has 21 bytes
  // and even the intact first key is not kept. Bytes beyond the counted keys are ignored without a
  // message.
  const DamagedCase cases[] = {
      {"zero keys", {0, 0, 0, 0}, 0, false},
      {"empty file", {}, 0, true},
      {"short count", {2, 0}, 0, true},
      {"one key missing", std::vector<uint8_t>(kTwoKeyFile.begin(), kTwoKeyFile.end() - 9), 0, true},
      {"last byte missing", std::vector<uint8_t>(kTwoKeyFile.begin(), kTwoKeyFile.end() - 1), 0, true},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, true},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, 0, true},
      {"trailing bytes", withTrailing, 2, false},
  };
  int n = 0;
  for (const DamagedCase& c : cases) {
    lines_.clear();
    // A new name for each case, so that each file is loaded fresh and not answered by a track the
    // device already has.
    std::string name = "case" + std::to_string(n++);
    Write("sync_" + name + ".track", c.bytes);
    SyncTrack& t = GetTrack(device_, name, false);
    EXPECT_EQ(t.keys.size(), c.keys) << c.what;
    // An empty track evaluates to 0. The two-key file gives 1.5 - 3.5 * 3 / 16 = 0.84375 at row 3,
    // so a zero here tells the two apart.
    EXPECT_EQ(GetTrackValue(t, 3.0) == 0.0f, c.keys == 0) << c.what;
    EXPECT_EQ(!lines_.empty(), c.debugLine) << c.what;
  }
}

TEST_F(TrackFiles, MissingFileOrEscapingNameGivesAnEmptyTrackWithADebugLine) {
  // A file that the name below would reach if the path were taken as it is.
  fs::create_directories(root_ / "sync" / "sync_x");
  // The file lies one level above the track directory. Joined plainly, the second name gives
  // sync/sync_x/../../outside.track, which is this file, and sync_x has to exist for the system to
  // follow that path.
  std::ofstream(root_ / "outside.track", std::ios::binary)
      .write(reinterpret_cast<const char*>(kTwoKeyFile.data()), 22);
  for (const char* name : {"absent", "x/../../outside"}) {
    lines_.clear();
    SyncTrack& t = GetTrack(device_, name, false);
    EXPECT_TRUE(t.keys.empty()) << name;
    EXPECT_EQ(lines_.size(), 1u) << name;
  }
}

TEST_F(TrackFiles, SaveWritesSubdirectoriesReplacesOldFilesAndSkipsWhatItCannotWrite) {
  fs::create_directories(root_ / "sync" / "sync_fx");
  // An earlier save that was killed before its renames.
  Write("sync_old.track.tmp", std::vector<uint8_t>(7, 0xAA));
  // This leftover belongs to no track on the device, so clearing has to search the directories,
  // subdirectories included, and not just the names being saved.
  Write("sync_fx/sync_gone.track.tmp", std::vector<uint8_t>(7, 0xAA));
  // Longer than the four bytes that will replace it: writing over it without truncating would
  // leave a tail of 0xEE.
  Write("sync_old.track", std::vector<uint8_t>(100, 0xEE));
  GetTrack(device_, "fx/glow.ON", true).keys = {{3, 1.0f, 0}};
  GetTrack(device_, "nodir/x", true).keys = {{1, 1.0f, 0}};
  GetTrack(device_, "../escape", true).keys = {{1, 1.0f, 0}};
  GetTrack(device_, "/abs", true).keys = {{1, 1.0f, 0}};
  // A track without keys is still saved, as a file with a count of zero.
  GetTrack(device_, "old", true).keys = {};
  SaveTracks(device_);

  // One key: 4 + 9 = 13 bytes.
  EXPECT_EQ(Read("sync_fx/glow.ON.track").size(), 13u);
  EXPECT_EQ(Read("sync_old.track"), (std::vector<uint8_t>{0, 0, 0, 0}));  // shorter than before
  EXPECT_FALSE(fs::exists(root_ / "escape.track"));
  // Where prefix, name and extension joined plainly would put "/abs": sync_/abs.track.
  EXPECT_FALSE(fs::exists(root_ / "sync" / "sync_" / "abs.track"));
  // A missing subdirectory is made; names that leave the directory are not.
  EXPECT_EQ(Read("sync_nodir/x.track").size(), 13u);
  EXPECT_EQ(lines_.size(), 2u);  // ../escape, /abs
  // Nothing but the finished files is left behind.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root_).string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"sync/sync_fx/glow.ON.track", "sync/sync_nodir/x.track",
                                              "sync/sync_old.track"}));
}

TEST_F(TrackFiles, AFailedSaveLeavesTheOldFileIntact) {
  Write("sync_keep.track", kTwoKeyFile);
  // A directory where the temporary file would go makes the write fail.
  fs::create_directories(root_ / "sync" / "sync_keep.track.tmp");
  GetTrack(device_, "keep", true).keys = {{1, 1.0f, 0}};
  SaveTracks(device_);
  // The new content goes to the .tmp name first and replaces the track only by a rename, so a
  // failure in the first step never touches the old file.
  EXPECT_EQ(Read("sync_keep.track"), kTwoKeyFile);
  EXPECT_EQ(lines_.size(), 1u);
}

}  // namespace

namespace {

TEST_F(TrackFiles, FilesThatCannotGiveKeysAreWarnedAboutByNameAndReason) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  os::ResetWarnings();
  // A directory where the file should be: reading it must not throw.
  fs::create_directories(root_ / "sync" / "sync_dir.track");
  Write("sync_short.track", {2, 0});
  // Cuts off the second key: 13 bytes remain while the count still says 2, and the warning must
  // quote that count.
  Write("sync_cut.track", std::vector<uint8_t>(kTwoKeyFile.begin(), kTwoKeyFile.end() - 9));
  struct Case {
    const char* track;
    const char* reason;  // nullptr: no warning
  };
  const Case cases[] = {
      {"dir", "is a directory"}, {"short", "too short"}, {"cut", "not the 2 keys"}, {"absent", nullptr}};
  for (const Case& c : cases) {
    warnings.clear();
    SyncTrack& t = GetTrack(device_, c.track, false);
    EXPECT_TRUE(t.keys.empty()) << c.track;
    if (!c.reason) {
      // An absent file gives only a debug line, whereas a file that is there but unusable gives a
      // warning.
      EXPECT_TRUE(warnings.empty()) << c.track << ": a track never saved is normal";
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.track;
    EXPECT_NE(warnings[0].find("sync_" + std::string(c.track) + ".track"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
  }
  os::SetWarningSink(nullptr);
  os::ResetWarnings();
}

TEST_F(TrackFiles, SaveCreatesAMissingTrackDirectory) {
  // SetUp made this directory. Without it the save has to create two levels for fx/glow.ON: sync
  // and sync_fx.
  fs::remove_all(root_ / "sync");
  GetTrack(device_, "camera.x", true).keys = {{0, 1.5f, 1}, {16, -2.0f, 0}};
  GetTrack(device_, "fx/glow.ON", true).keys = {{3, 1.0f, 0}};
  SaveTracks(device_);
  EXPECT_EQ(Read("sync_camera.x.track"), kTwoKeyFile);
  EXPECT_EQ(Read("sync_fx/glow.ON.track").size(), 13u);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(TrackFiles, AFailedWriteIsReportedOnStandardErrorNamingTheFileEachTime) {
  // The entry inside matters, because a plain remove deletes an empty directory but not a filled
  // one.
  fs::create_directories(root_ / "sync" / "sync_keep.track.tmp" / "x");  // not removable as a stale file
  GetTrack(device_, "keep", true).keys = {{1, 1.0f, 0}};
  // Two saves, because a message shown only once per text would pass the first turn and fail the
  // second.
  for (int save = 0; save < 2; ++save) {
    ::testing::internal::CaptureStderr();
    SaveTracks(device_);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sync_keep.track: track not saved"), std::string::npos) << err;
  }
}

}  // namespace

namespace {

// A save killed at a random moment (a child process saving over and over,
// ended by SIGKILL) leaves every track file whole, from one save or the one
// before; the next save clears the temporary files it left.
TEST_F(TrackFiles, ASaveKilledMidwayLeavesEveryTrackOldOrNewAndTheNextSaveClearsItsTemporaries) {
  // Each file takes 4 + 9 * 1500 = 13504 bytes, and forty of them keep a save busy long enough for
  // a kill to land inside it.
  constexpr int kTracks = 40;
  constexpr int kKeys = 1500;
  // Every key carries the number of its save as its value, so a file on disk shows which save
  // wrote it and whether two were mixed.
  auto fill = [&](float generation) {
    for (int t = 0; t < kTracks; ++t) {
      SyncTrack& track = GetTrack(device_, "t" + std::to_string(t), true);
      track.keys.clear();
      for (int k = 0; k < kKeys; ++k) track.keys.push_back({k, generation, 1});
    }
  };
  fill(0.0f);
  SaveTracks(device_);
  int killedWithTemporaries = 0;
  for (int round = 0; round < 5; ++round) {
    // The child changes its own copy of the device. Only the files pass between the two processes,
    // so the parent's tracks stay as they were.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit, so the child never goes on to run the rest of the tests.
      for (int g = 1;; ++g) {
        fill(static_cast<float>(g));
        SaveTracks(device_);
      }
    }
    // 20, 33, 46, 59 and 72 ms, so that the kills fall at different points of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. The child must be gone before the files are looked at, or they
    // could still change.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(root_ / "sync"))
      if (e.path().extension() == ".tmp") ++temporaries;
    if (temporaries > 0) ++killedWithTemporaries;
    // Every track is complete and from one save: all its keys carry the
    // same generation.
    std::set<float> generations;
    for (int t = 0; t < kTracks; ++t) {
      // Read from disk and decoded directly, since GetTrack could answer with the parent's tracks
      // in memory.
      std::vector<uint8_t> bytes = Read("sync_t" + std::to_string(t) + ".track");
      std::vector<SyncKey> keys;
      ASSERT_TRUE(DecodeTrackFile(bytes.data(), bytes.size(), keys)) << "track " << t << " round " << round;
      ASSERT_EQ(keys.size(), static_cast<size_t>(kKeys));
      for (const SyncKey& k : keys) ASSERT_EQ(k.value, keys[0].value) << "track " << t << " mixes two saves";
      generations.insert(keys[0].value);
    }
    // The tracks are from at most two successive saves (renaming had begun):
    // two of the child's, or what was there before and its first.
    ASSERT_LE(generations.size(), 2u);
    if (generations.size() == 2) {
      // What lay on disk before the child's first save: 0 in the first round, -1 from the fill at
      // the end of each later one.
      float before = round == 0 ? 0.0f : -1.0f;
      float lo = *generations.begin();
      float hi = *generations.rbegin();
      // Saves g and g + 1 differ by 1. From round 1 on, a kill during the child's first save
      // leaves -1 and 1, a difference of 2, which only the second condition accepts. A pair such
      // as -1 and 2 would mean that a track had missed a save.
      EXPECT_TRUE(hi - lo == 1.0f || (lo == before && hi == 1.0f)) << lo << " and " << hi;
    }

    // The child counts from 1 upwards, so -1 cannot be mistaken for one of its saves.
    fill(-1.0f);
    SaveTracks(device_);
    for (const auto& e : fs::directory_iterator(root_ / "sync"))
      EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " left after the next save";
    EXPECT_EQ(Read("sync_t0.track").size(), 4u + 9u * kKeys);
  }
  // The kills did land inside saves (while temporary files existed).
  EXPECT_GT(killedWithTemporaries, 0);
}

}  // namespace
