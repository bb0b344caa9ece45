// The real player against misbehaving editors: whatever the editor does, the
// demo's time goes on, frames keep coming, and SIGTERM ends the player in
// order (exit code 0) within a few seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "support/player_run.h"
#include "support/sync_test_peer.h"

namespace {

// "frame loop ended after N frames at T ms" from the player's -v output.
int FramesRun(const std::string& err) {
  size_t at = err.find("frame loop ended after ");
  if (at == std::string::npos) return -1;
  return std::atoi(err.c_str() + at + 23);
}

struct Fault {
  const char* name;
  std::function<std::unique_ptr<Peer>()> make;
  bool accepts;  // the player's connection reaches the peer's code
};

std::unique_ptr<Peer> Silent() {
  return std::make_unique<Peer>([](net::TcpSocket& s, const std::atomic<bool>& stop) {
    ReadHello(s);
    Idle(stop);
  });
}

std::unique_ptr<Peer> OneByteAtATime() {
  return std::make_unique<Peer>([](net::TcpSocket& s, const std::atomic<bool>& stop) {
    if (!ReadHello(s)) return;
    const char* reply = "hello, demo!";
    for (int i = 0; i < 12 && !stop; ++i) {
      s.Send(reply + i, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Then a row jump, a byte at a time, and silence.
    const uint8_t setRow[] = {3, 0, 0, 0, 14};
    for (uint8_t b : setRow) {
      if (stop) return;
      s.Send(&b, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    Idle(stop);
  });
}

std::unique_ptr<Peer> Flood() {
  // 100 MB of keys with falling rows.
  auto flood = FallingKeyFlood(100'000'000 / 14);
  return std::make_unique<Peer>([flood](net::TcpSocket& s, const std::atomic<bool>& stop) {
    if (!ReadHello(s)) return;
    s.Send("hello, demo!", 12);
    SendAll(s, flood->data(), flood->size(), stop);
    Idle(stop);
  });
}

// A listen queue that is full and never accepted from: the player's connect
// waits for an answer that never comes.
struct FullQueue {
  std::unique_ptr<Peer> peer = std::make_unique<Peer>(nullptr, 0, false);
  std::vector<std::unique_ptr<net::TcpSocket>> fillers;
  FullQueue() {
    std::vector<net::SocketAddress> a = net::Resolve("127.0.0.1", peer->Port());
    for (int i = 0; i < 8 && !a.empty(); ++i) {
      fillers.push_back(net::TcpSocket::StartConnect(a[0]));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fillers.back() && fillers.back()->PollConnect() == net::ConnectStatus::Pending) break;
    }
  }
};

void PlayUntilTermed(int port, Peer* peer, bool accepts, const char* name) {
  PlayerRun run("<sync_editor>1</sync_editor>");
  run.Start({"-v", "--screenshot", "1.5:shot.png"}, {"DEMOPLAYER_SYNC_PORT=" + std::to_string(port)});
  // Demo time reaches 1.5 s while the editor misbehaves.
  bool reached = run.WaitForFile("shot.png", 20000);
  EXPECT_TRUE(reached) << name << ": demo time did not advance\n" << run.Stderr().substr(0, 2000);
  if (accepts && peer) {
    EXPECT_GE(peer->Accepted(), 1) << name;
  }
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.Wait(5000)) << name << ": SIGTERM did not end the player";
  EXPECT_TRUE(run.Exited()) << name << ": ended by signal " << run.TermSignal();
  EXPECT_EQ(run.ExitCode(), 0) << name;
  std::string err = run.Stderr();
  // Frames went on: the loop ran many frames in the 1.5 s or more it played
  // (one that waited on the editor would have managed a handful).
  EXPECT_GE(FramesRun(err), 30) << name << "\n" << err.substr(0, 2000);
  EXPECT_EQ(err.find("terminate called"), std::string::npos) << name;
  ::testing::Test::RecordProperty("frames", FramesRun(err));
}

TEST(SyncPlayerSignal, EditorThatNeverAnswers) {
  auto peer = Silent();
  PlayUntilTermed(peer->Port(), peer.get(), true, "never answers");
}

TEST(SyncPlayerSignal, EditorThatNeverAccepts) {
  FullQueue queue;
  ASSERT_FALSE(queue.fillers.empty());
  ASSERT_EQ(queue.fillers.back()->PollConnect(), net::ConnectStatus::Pending) << "the listen queue never filled";
  PlayUntilTermed(queue.peer->Port(), nullptr, false, "never accepts");
}

TEST(SyncPlayerSignal, EditorAnsweringOneByteAtATime) {
  auto peer = OneByteAtATime();
  PlayUntilTermed(peer->Port(), peer.get(), true, "one byte at a time");
}

TEST(SyncPlayerSignal, EditorFloodingAHundredMegabytesOfKeys) {
  auto peer = Flood();
  PlayUntilTermed(peer->Port(), peer.get(), true, "flood");
}

TEST(SyncPlayerSignal, SigintEndsThePlayerToo) {
  PlayerRun run("<sync_editor>0</sync_editor>");
  run.Start({"--screenshot", "0.5:shot.png"});
  ASSERT_TRUE(run.WaitForFile("shot.png", 20000)) << run.Stderr();
  run.Signal(SIGINT);
  ASSERT_TRUE(run.Wait(5000));
  EXPECT_TRUE(run.Exited());
  EXPECT_EQ(run.ExitCode(), 0);
}

}  // namespace
