// The editor client against a test editor on the loopback.
#include "animation/sync_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/debug.h"
#include "support/scratch_dir.h"
#include "support/sync_test_editor.h"

namespace fs = std::filesystem;

namespace {

// What the demo context does with the callbacks, reduced to a record.
struct Player {
  // Starts true so that the client reports rows before any pause command has arrived.
  bool playing = true;
  int row = 0;
  std::vector<int> pauses;
  std::vector<int> jumps;
};

// Every entry gets the device's callbackData as its void pointer, so these casts hold only while
// that is a Player, as InstallCallbacks sets it.
const SyncCallbacks kCallbacks = {
    [](void* d, int flag) {
      auto* p = static_cast<Player*>(d);
      p->pauses.push_back(flag);
      // Flag 0 resumes and any other value pauses; the third callback then hands this state back
      // to the client as 1 or 0.
      p->playing = flag == 0;
    },
    [](void* d, int row) {
      auto* p = static_cast<Player*>(d);
      p->jumps.push_back(row);
      p->row = row;
    },
    [](void* d) { return static_cast<Player*>(d)->playing ? 1 : 0; },
};

// Each test gets its own device, editor and scratch directory. Client and editor run on the test's
// thread, so a command sent by editor_ takes effect only once the test calls SyncUpdate, directly
// or through UpdateUntil.
class SyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_sync_client");
    device_.trackDirectory = dir_.string();
    // The sink captures this fixture, so TearDown has to remove it before lines_ is destroyed.
    os::SetDebugSink([this](std::string_view l) { lines_.emplace_back(l); });
  }
  void TearDown() override {
    os::SetDebugSink(nullptr);
    fs::remove_all(dir_);
  }

  // Connects with tracks of these names and reads their requests.
  void ConnectWithTracks(std::initializer_list<const char*> names) {
    // The tracks are created before connecting, so the handshake itself requests them. The names
    // must differ: a repeated name would add no track, and the loop below would wait for a request
    // too many.
    for (const char* n : names) GetTrack(device_, n, true);
    // A failing ASSERT returns from this helper only; the calling test still runs on.
    ASSERT_EQ(editor_.Connect(device_), 0);
    for (size_t i = 0; i < names.size(); ++i) {
      uint32_t index;
      std::string name;
      ASSERT_TRUE(editor_.ReadGetTrack(&index, &name));
      ASSERT_EQ(index, i);
    }
  }

  // The device keeps plain pointers, which stay valid because kCallbacks is static and player_
  // lives in the fixture. Tests that skip this call run the client without callbacks.
  void InstallCallbacks() {
    device_.callbacks = &kCallbacks;
    device_.callbackData = &player_;
  }

  fs::path dir_;
  SyncDevice device_{"sync"};
  TestSyncEditor editor_;
  Player player_;
  std::vector<std::string> lines_;
};

TEST_F(SyncClientTest, HandshakeRequestsEveryTrackInIndexOrderAndNewTracksOnce) {
  const char* names[] = {"camera.x", "camera.ON", "fx/glow.amount"};
  // Each track gets a key first, so that finding it empty after the handshake shows that
  // connecting cleared it.
  for (const char* n : names) SetKey(GetTrack(device_, n, true), {1, 1.0f, 0});

  ASSERT_EQ(editor_.Connect(device_), 0);
  EXPECT_TRUE(editor_.greetingSeen);
  for (uint32_t i = 0; i < 3; ++i) {
    // 99 is no index in use here, so a read that left it untouched could not pass for a match.
    uint32_t index = 99;
    std::string name;
    ASSERT_TRUE(editor_.ReadGetTrack(&index, &name));
    EXPECT_EQ(index, i);
    EXPECT_EQ(name, names[i]);
    EXPECT_TRUE(device_.tracks[i]->keys.empty()) << "re-requested tracks start empty";
  }

  // With the connection up, a new name is requested from within GetTrack: the editor reads it
  // although no SyncUpdate ran in between. The known name below sends nothing.
  GetTrack(device_, "late", true);
  uint32_t index;
  std::string name;
  ASSERT_TRUE(editor_.ReadGetTrack(&index, &name));
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(name, "late");
  GetTrack(device_, "camera.ON", true);
  EXPECT_TRUE(editor_.NothingReceived());
  EXPECT_EQ(SyncUpdate(device_, 0), 0);
}

TEST_F(SyncClientTest, ReplyMayArriveInPieces) {
  editor_.splitReply = true;
  EXPECT_EQ(editor_.Connect(device_), 0);
  EXPECT_EQ(SyncUpdate(device_, 0), 0);
}

TEST_F(SyncClientTest, WrongOrMissingReplyIsRejectedAndTheSocketClosed) {
  // Shortened because the silent case can end only by running into this limit.
  device_.handshakeTimeoutMs = 200;
  struct Case {
    const char* reply;
    bool silent;
  };
  // The accepted reply is the 12 bytes "hello, demo!". The cases differ from it by one letter, by
  // case alone, by stopping after 10 bytes, and by other text of 15 bytes.
  const Case cases[] = {{"hello, demx!", false}, {"HELLO, DEMO!", false}, {"hello, dem", false},
                        {"goodbye, demo!!", false}, {"", true}};
  // One device serves all the cases, so each round also shows that a rejected handshake leaves it
  // able to connect again.
  for (const Case& c : cases) {
    editor_.reply = c.reply;
    editor_.silent = c.silent;
    EXPECT_EQ(editor_.Connect(device_), 1) << c.reply;
    EXPECT_TRUE(editor_.greetingSeen) << c.reply;
    EXPECT_FALSE(device_.client) << c.reply;
    EXPECT_TRUE(editor_.PeerClosed()) << c.reply;
    EXPECT_EQ(SyncUpdate(device_, 0), 1) << c.reply;
  }
}

TEST_F(SyncClientTest, NoEditorMeansNoConnectionAndNoFileReads) {
  EXPECT_EQ(SyncUpdate(device_, 0), 1);
  int unusedPort;
  {
    // Port 0 lets the system pick a free port. The listener closes at the end of this scope, which
    // leaves a port number where nobody listens.
    auto probe = net::TcpListener::Listen("127.0.0.1", 0);
    unusedPort = probe->Port();
  }
  EXPECT_EQ(SyncConnect(device_, "127.0.0.1", unusedPort), 1);
  EXPECT_FALSE(device_.client);
  // With the editor flag a track waits for the editor even when a file exists.
  std::ofstream(dir_ / "sync_t.track", std::ios::binary).write("\1\0\0\0\5\0\0\0\0\0\0\0\0", 13);
  // The 13 bytes written above are a count of 1 and one 9-byte key at row 5, so an empty track
  // means the file was not read.
  EXPECT_TRUE(GetTrack(device_, "t", true).keys.empty());
  EXPECT_EQ(GetTrack(device_, "u", false).keys.size(), 0u);
}

TEST_F(SyncClientTest, KeyEditsOverwriteDeleteAndSkipUnknownTracks) {
  ConnectWithTracks({"a", "b"});
  editor_.SetKey(0, 10, 1.0f, 1);
  editor_.SetKey(0, 20, 3.0f, 0);
  editor_.SetKey(0, 10, 5.0f, 2);  // same row: overwrites
  // Rows travel as unsigned 32-bit values; 0xFFFFFFFF comes back as row -1 and so sorts ahead of
  // row 100.
  editor_.SetKey(1, 0xFFFFFFFFu, -2.5f, 3);
  editor_.SetKey(7, 1, 1.0f, 0);  // index names no track
  editor_.DeleteKey(9, 1);        // neither does this one
  editor_.DeleteKey(0, 20);
  editor_.DeleteKey(0, 99);  // no key there
  // Sent last as a marker: TCP keeps the order, so once track b has its second key the commands
  // before it have been handled too.
  editor_.SetKey(1, 100, 1.0f, 0);
  const SyncTrack& a = *device_.tracks[0];
  const SyncTrack& b = *device_.tracks[1];
  int result = -1;
  ASSERT_TRUE(UpdateUntil(device_, 0, [&] { return b.keys.size() == 2; }, &result));
  EXPECT_EQ(result, 0);
  // Row 10 was set twice and row 20 deleted, which leaves one key.
  ASSERT_EQ(a.keys.size(), 1u);
  EXPECT_EQ(a.keys[0].row, 10);
  EXPECT_EQ(a.keys[0].value, 5.0f);
  EXPECT_EQ(a.keys[0].interpolation, 2);
  EXPECT_EQ(b.keys[0].row, -1);
  EXPECT_EQ(b.keys[0].value, -2.5f);
  EXPECT_EQ(b.keys[0].interpolation, 3);
  // One line for each stray index, 7 and 9; deleting at the empty row 99 logs nothing.
  EXPECT_EQ(lines_.size(), 2u);
  // The connection survived the stray indices.
  EXPECT_TRUE(device_.client);
  editor_.DeleteKey(1, 100);
  EXPECT_TRUE(UpdateUntil(device_, 0, [&] { return b.keys.size() == 1; }));
}

TEST_F(SyncClientTest, RowsAreReportedWhilePlayingOnceEachAndFollowJumps) {
  ConnectWithTracks({"a"});
  InstallCallbacks();
  EXPECT_EQ(SyncUpdate(device_, 5), 0);
  EXPECT_EQ(editor_.ReadSetRow(), 5u);
  EXPECT_EQ(SyncUpdate(device_, 5), 0);
  EXPECT_TRUE(editor_.NothingReceived()) << "same row twice";
  EXPECT_EQ(SyncUpdate(device_, 6), 0);
  EXPECT_EQ(editor_.ReadSetRow(), 6u);

  editor_.Pause(1);
  ASSERT_TRUE(UpdateUntil(device_, 7, [&] { return player_.pauses.size() == 1; }));
  EXPECT_EQ(player_.pauses[0], 1);
  EXPECT_EQ(SyncUpdate(device_, 8), 0);
  EXPECT_TRUE(editor_.NothingReceived()) << "no rows while paused";

  editor_.Pause(0);
  ASSERT_TRUE(UpdateUntil(device_, 8, [&] { return player_.pauses.size() == 2; }));
  EXPECT_EQ(player_.pauses[1], 0);
  // Row 8 was passed while paused and not sent, so it still counts as new on resuming.
  EXPECT_EQ(editor_.ReadSetRow(), 8u) << "first new row after resuming";
  EXPECT_EQ(SyncUpdate(device_, 8), 0);
  EXPECT_TRUE(editor_.NothingReceived());

  editor_.SetRow(1440);
  // Waiting with row 8, which was already reported, puts no further row in the stream, so the next
  // one read is the jump's 1440. The backward jump waits with 1440 for the same reason.
  ASSERT_TRUE(UpdateUntil(device_, 8, [&] { return player_.jumps.size() == 1; }));
  EXPECT_EQ(player_.jumps[0], 1440);
  EXPECT_EQ(SyncUpdate(device_, player_.row), 0);
  EXPECT_EQ(editor_.ReadSetRow(), 1440u);
  editor_.SetRow(3);  // backwards
  ASSERT_TRUE(UpdateUntil(device_, 1440, [&] { return player_.jumps.size() == 2; }));
  EXPECT_EQ(SyncUpdate(device_, player_.row), 0);
  EXPECT_EQ(editor_.ReadSetRow(), 3u);
}

TEST_F(SyncClientTest, SaveRequestWritesTheCurrentKeys) {
  ConnectWithTracks({"camera.x"});
  editor_.SetKey(0, 0, 1.5f, 1);
  editor_.SetKey(0, 16, -2.0f, 0);
  editor_.SaveTracks();
  fs::path file = dir_ / "sync_camera.x.track";
  ASSERT_TRUE(UpdateUntil(device_, 0, [&] { return fs::exists(file); }));
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A little-endian count of 2, then 9 bytes per key: row, float value, interpolation byte. 1.5 is
  // 0x3FC00000, stored as 00 00 C0 3F, and row 16 is 0x10; in all 4 + 2 x 9 = 22 bytes.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
                                         0x3F, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00}));
}

TEST_F(SyncClientTest, UnknownCommandIsReportedDropsTheConnectionAndTheNextFrameReconnects) {
  ConnectWithTracks({"a"});
  std::vector<uint8_t> bytes = TestSyncEditor::SetKeyBytes(0, 1, 1.0f, 0);
  bytes.push_back(0x09);
  std::vector<uint8_t> after = TestSyncEditor::SetKeyBytes(0, 2, 2.0f, 0);
  bytes.insert(bytes.end(), after.begin(), after.end());
  // Sent as one block, so a valid key stands on either side of the unknown byte; only the first
  // may be applied.
  editor_.SendRaw(bytes);

  ::testing::internal::CaptureStderr();
  int result = 0;
  bool dropped = UpdateUntil(device_, 0, [&] { return result == 1; }, &result);
  // The capture ends before the first ASSERT, since an early return would leave stderr redirected.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(err, "unknown cmd: 09\n");
  ASSERT_EQ(device_.tracks[0]->keys.size(), 1u) << "commands before the unknown one still count";
  EXPECT_EQ(device_.tracks[0]->keys[0].row, 1);
  EXPECT_FALSE(device_.client);
  EXPECT_TRUE(editor_.PeerClosed());

  // The context's next frame: the update fails, so it reconnects.
  EXPECT_EQ(SyncUpdate(device_, 0), 1);
  ASSERT_EQ(editor_.Connect(device_), 0);
  uint32_t index;
  std::string name;
  ASSERT_TRUE(editor_.ReadGetTrack(&index, &name));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(name, "a");
  // The key at row 1 is gone: reconnecting empties the track and asks the editor for it afresh.
  EXPECT_TRUE(device_.tracks[0]->keys.empty());
  EXPECT_EQ(SyncUpdate(device_, 0), 0);
}

TEST_F(SyncClientTest, CommandSentOneByteAtATimeIsAssembled) {
  ConnectWithTracks({"a"});
  std::vector<uint8_t> bytes = TestSyncEditor::SetKeyBytes(0, 42, 0.25f, 1);
  const SyncTrack& a = *device_.tracks[0];
  // Stops one byte short of the full 14, so the command stays incomplete throughout the loop.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    editor_.SendRaw({bytes[i]});
    int result = -1;
    // A pending count of i + 1 shows that the partial command is kept whole between updates. The
    // client pointer is tested first because a dropped connection resets it.
    ASSERT_TRUE(UpdateUntil(device_, 0, [&] { return device_.client && device_.client->PendingInput() == i + 1; },
                            &result))
        << "byte " << i;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(a.keys.empty());
  }
  editor_.SendRaw({bytes.back()});
  ASSERT_TRUE(UpdateUntil(device_, 0, [&] { return a.keys.size() == 1; }));
  EXPECT_EQ(a.keys[0].row, 42);
  EXPECT_EQ(a.keys[0].value, 0.25f);
  EXPECT_EQ(device_.client->PendingInput(), 0u);
}

TEST_F(SyncClientTest, EditorVanishingMidCommandDropsTheConnection) {
  ConnectWithTracks({"a"});
  std::vector<uint8_t> bytes = TestSyncEditor::SetKeyBytes(0, 42, 0.25f, 1);
  // Six bytes hold the command byte, the four-byte track index and the first byte of the row.
  bytes.resize(6);
  editor_.SendRaw(bytes);
  editor_.Drop();
  int result = 0;
  // result starts at 0 and becomes 1 when an update finds the connection lost; the partial key
  // must not reach the track.
  ASSERT_TRUE(UpdateUntil(device_, 0, [&] { return result == 1; }, &result));
  EXPECT_TRUE(device_.tracks[0]->keys.empty());
  EXPECT_FALSE(device_.client);
  EXPECT_EQ(SyncUpdate(device_, 0), 1);
}

}  // namespace
