// The real player with an editor connected: the editor owns time. A row it
// sets past end_time is clamped to end_time instead of ending the authoring
// session, the demo reports the clamped row back, and playing on past
// end_time does not end the run either.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "support/player_run.h"
#include "support/sync_test_peer.h"

namespace {

TEST(SyncEditorOwnsTime, ARowPastEndTimeIsClampedAndTheSessionStaysOpen) {
  // Every row the player reports, in order. Until the editor's commands arrive the demo plays
  // from 0 and reports its first rows; the jump the set row causes is what the test reads.
  std::mutex rowsLock;
  std::vector<int64_t> reported;
  std::atomic<bool> sent{false};
  auto peer = std::make_unique<Peer>([&](net::TcpSocket& s, const std::atomic<bool>& stop) {
    if (!ReadHello(s)) return;
    s.Send("hello, demo!", 12);
    // Paused, then a random far row (as one editor sent): 2,015,150,948.
    std::vector<uint8_t> commands = {4, 1, 3};
    PutBe32(commands, 2015150948u);
    SendAll(s, commands.data(), commands.size(), stop);
    // Then playing again from there: rows are reported while the music plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint8_t play[] = {4, 0};
    SendAll(s, play, sizeof play, stop);
    sent = true;
    while (!stop) {
      uint8_t command = 0;
      if (!s.ReceiveExact(&command, 1, 50)) continue;
      if (command == 3) {
        uint8_t row[4];
        if (!s.ReceiveExact(row, 4, 2000)) return;
        std::lock_guard<std::mutex> lock(rowsLock);
        reported.push_back(static_cast<int64_t>(static_cast<uint32_t>(row[0]) << 24 | row[1] << 16 | row[2] << 8 | row[3]));
      } else if (command == 2) {
        uint8_t head[8];
        if (!s.ReceiveExact(head, 8, 2000)) return;
        std::vector<char> name(static_cast<size_t>(head[4]) << 24 | head[5] << 16 | head[6] << 8 | head[7]);
        if (!name.empty() && !s.ReceiveExact(name.data(), name.size(), 2000)) return;
      } else {
        return;
      }
    }
  });
  PlayerRun run;
  // end_time 10 s: 144 rows (far enough that a loaded machine, playing from 0 until the
  // editor's commands arrive, does not reach it first).
  run.Write("config.xml",
            "<config><timeline_file>timeline.txt</timeline_file><music_file>" +
                (std::string(DP_SOURCE_DIR) + "/sample/music.ogg") +
                "</music_file><start_time>0</start_time><end_time>10</end_time>"
                "<rewind_speed_fast>8</rewind_speed_fast><rewind_speed_slow>0.25</rewind_speed_slow>"
                "<windowres>64,36</windowres><fullscreen>0</fullscreen><dialog>0</dialog>"
                "<music_volume>0</music_volume><sync_editor>1</sync_editor></config>\n");
  run.Start({"--step", "20"}, {"DEMOPLAYER_SYNC_PORT=" + std::to_string(peer->Port())});
  // Long enough for the row to arrive, be clamped and reported; the run must not end.
  EXPECT_FALSE(run.Wait(3000)) << "the player ended under a connected editor (exit " << run.ExitCode() << ")\n"
                               << run.Stderr();
  EXPECT_TRUE(sent);
  // The row the set row jumps to is end_time's (144 rows), give or take the frames between
  // the resume and the report; unclamped it would be the music's end. Rows reported before
  // the commands arrived (a loaded machine plays a few frames first) step by one at a time.
  int64_t jumpedTo = -1;
  {
    std::lock_guard<std::mutex> lock(rowsLock);
    int64_t previous = -1;
    for (int64_t row : reported) {
      if (row > previous + 10) {
        jumpedTo = row;
        break;
      }
      previous = row;
    }
  }
  EXPECT_GE(jumpedTo, 144);
  EXPECT_LE(jumpedTo, 147);
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Wait(5000));
  EXPECT_TRUE(run.Exited());
  EXPECT_EQ(run.ExitCode(), 0) << run.Stderr();
}

}  // namespace
