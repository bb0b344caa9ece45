// Editors that misbehave, on a real loopback listener: one that never
// answers the greeting, one whose listen queue never accepts, one that
// answers a byte at a time, one that floods keys. Frames go on as the demo
// context runs them (update, and connect again after a failure); none may
// stall, and the connection must recover or keep retrying at a bounded pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "animation/sync_client.h"
#include "animation/sync_device.h"
#include "platform/net/tcp_socket.h"
#include "support/sync_test_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one frame may cost at most. The player aims far lower (well under
// 50 ms even in a flood); the bounds only have to hold on a loaded two-core
// machine. The work of a frame is measured as the thread's processor time,
// which other processes cannot inflate; its wall time has a looser bound
// that still catches any wait on the network (an unanswered greeting would
// cost 2 s, a connect to a full listen queue minutes).
// Sanitizer builds run the same work several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 4.0;
#else
constexpr double kSlowdown = 1.0;
#endif
constexpr double kFrameWorkBoundMs = 250.0 * kSlowdown;
constexpr double kFrameWallBoundMs = 1500.0 * kSlowdown;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The demo context's part of a frame, repeated for `ms` of real time (or
// until done()), with a millisecond of drawing between frames. Returns the
// longest frame.
struct Frames {
  double longestMs = 0.0;      // wall time
  double longestWorkMs = 0.0;  // processor time of this thread
  int count = 0;
  bool done = false;
};

Frames RunFrames(SyncDevice& device, int port, int ms, const std::function<bool()>& done = nullptr,
                 const std::function<void()>& draw = nullptr) {
  Frames f;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    Clock::time_point start = Clock::now();
    double cpu = ThreadCpuMs();
    if (SyncUpdate(device, f.count) == 1) SyncConnect(device, "127.0.0.1", port);
    if (draw) draw();
    f.longestMs = std::max(f.longestMs, MsSince(start));
    f.longestWorkMs = std::max(f.longestWorkMs, ThreadCpuMs() - cpu);
    ++f.count;
    if (done && done()) {
      f.done = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f;
}

class SyncPeerFault : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.trackDirectory = "/nonexistent/dp-sync-peer-fault";
    // Short limits keep the test quick; the behaviour is that of the defaults.
    device_.connectTimeoutMs = 300;
    device_.handshakeTimeoutMs = 300;
    GetTrack(device_, "camera.x", true);
  }
  SyncDevice device_{"sync"};
};

TEST_F(SyncPeerFault, EditorThatNeverAnswersCostsNoFrameAndIsRetriedAtABoundedPace) {
  Peer peer([](net::TcpSocket& s, const std::atomic<bool>& stop) {
    ReadHello(s);
    Idle(stop);  // holds the connection open and never replies
  });
  Frames f = RunFrames(device_, peer.Port(), 1500);
  EXPECT_LT(f.longestWorkMs, kFrameWorkBoundMs);
  EXPECT_LT(f.longestMs, kFrameWallBoundMs);
  EXPECT_GT(f.count, 100) << "frames keep coming while the editor is silent";
  EXPECT_FALSE(device_.client);
  // Each attempt waits 300 ms for the reply, then at least 100 ms before the
  // next: two to four attempts in 1.5 s, not one per frame.
  EXPECT_GE(peer.Accepted(), 2);
  EXPECT_LE(peer.Accepted(), 4);
}

TEST_F(SyncPeerFault, ListenQueueThatNeverAcceptsCostsNoFrame) {
  Peer peer(nullptr, /*backlog=*/0, /*accept=*/false);
  // Fill the queue: once it is full the kernel drops further connection
  // requests, and a connect waits for a reply that never comes.
  std::vector<std::unique_ptr<net::TcpSocket>> fillers;
  std::vector<net::SocketAddress> address = net::Resolve("127.0.0.1", peer.Port());
  ASSERT_FALSE(address.empty());
  bool full = false;
  for (int i = 0; i < 8 && !full; ++i) {
    fillers.push_back(net::TcpSocket::StartConnect(address[0]));
    ASSERT_TRUE(fillers.back());
    Clock::time_point t = Clock::now();
    while (fillers.back()->PollConnect() == net::ConnectStatus::Pending && MsSince(t) < 200)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    full = fillers.back()->PollConnect() == net::ConnectStatus::Pending;
  }
  ASSERT_TRUE(full) << "the listen queue never filled";

  int attempts = 0;
  bool wasConnecting = false;
  Frames f = RunFrames(device_, peer.Port(), 1500, nullptr, [&] {
    bool connecting = SyncConnecting(device_);
    if (connecting && !wasConnecting) ++attempts;
    wasConnecting = connecting;
  });
  EXPECT_LT(f.longestWorkMs, kFrameWorkBoundMs);
  EXPECT_LT(f.longestMs, kFrameWallBoundMs);
  EXPECT_GT(f.count, 100);
  EXPECT_FALSE(device_.client);
  // The 300 ms connect limit ends each attempt, and a new one follows.
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 4);
}

TEST_F(SyncPeerFault, EditorAnsweringAByteAtATimeConnectsWithoutStallingFrames) {
  Peer peer([](net::TcpSocket& s, const std::atomic<bool>& stop) {
    if (!ReadHello(s)) return;
    auto trickle = [&](const std::vector<uint8_t>& bytes, int gapMs) {
      for (uint8_t b : bytes) {
        if (stop) return;
        s.Send(&b, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
      }
    };
    // 12 bytes 40 ms apart: longer in all than one frame, shorter than the
    // silence limit between two bytes.
    const char* reply = "hello, demo!";
    trickle(std::vector<uint8_t>(reply, reply + 12), 40);
    if (!ReadGetTrack(s)) return;
    std::vector<uint8_t> key{0};
    PutBe32(key, 0);
    PutBe32(key, 42);
    float value = 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutBe32(key, bits);
    key.push_back(1);
    trickle(key, 15);
    Idle(stop);
  });
  const SyncTrack& track = *device_.tracks[0];
  Frames f = RunFrames(device_, peer.Port(), 4000, [&] { return track.keys.size() == 1; });
  EXPECT_TRUE(f.done) << "the key never arrived";
  EXPECT_LT(f.longestWorkMs, kFrameWorkBoundMs);
  EXPECT_LT(f.longestMs, kFrameWallBoundMs);
  EXPECT_GT(f.count, 50) << "frames went on while the bytes trickled in";
  EXPECT_EQ(peer.Accepted(), 1) << "a slow editor is not dropped";
  ASSERT_EQ(track.keys.size(), 1u);
  EXPECT_EQ(track.keys[0].row, 42);
  EXPECT_EQ(track.keys[0].value, 0.5f);
}

TEST_F(SyncPeerFault, FloodOfAHundredMegabytesOfDescendingKeysIsAbsorbedWithoutStallingFrames) {
  // 100 MB of SET_KEY commands (14 bytes each) with falling rows: the worst
  // order for a sorted track, every key lands before all the others.
  constexpr size_t kCommand = 14;
  constexpr size_t kKeys = 100'000'000 / kCommand;
  auto flood = FallingKeyFlood(kKeys);
  Peer peer([flood](net::TcpSocket& s, const std::atomic<bool>& stop) {
    if (!ReadHello(s)) return;
    const char* reply = "hello, demo!";
    s.Send(reply, 12);
    if (!ReadGetTrack(s)) return;
    SendAll(s, flood->data(), flood->size(), stop);
    Idle(stop);
  });
  const SyncTrack& track = *device_.tracks[0];
  float sum = 0.0f;
  Frames f = RunFrames(
      device_, peer.Port(), 20000, [&] { return track.keys.size() == kKeys; },
      // Playback reads the track every frame, so its index is rebuilt after
      // each merge.
      [&] { sum += GetTrackValue(track, 1000.5); });
  ASSERT_TRUE(f.done) << track.keys.size() << " of " << kKeys << " keys after " << f.count << " frames";
  EXPECT_LT(f.longestWorkMs, kFrameWorkBoundMs);
  EXPECT_LT(f.longestMs, kFrameWallBoundMs);
  EXPECT_TRUE(device_.client) << "the flood is data, not a fault";
  EXPECT_EQ(track.keys.front().row, 1);
  EXPECT_EQ(track.keys.back().row, static_cast<int>(kKeys));
  EXPECT_TRUE(std::is_sorted(track.keys.begin(), track.keys.end(),
                             [](const SyncKey& a, const SyncKey& b) { return a.row <= b.row; }))
      << "rows strictly ascending";
  // Row r came as key number kKeys - r.
  const SyncKey& k = track.keys[999];
  EXPECT_EQ(k.row, 1000);
  EXPECT_EQ(k.value, static_cast<float>((kKeys - 1000) % 1000));
  EXPECT_EQ(k.interpolation, static_cast<int>((kKeys - 1000) % 4));
  RecordProperty("frames", f.count);
  RecordProperty("longest_frame_ms", static_cast<int>(f.longestMs));
  RecordProperty("longest_frame_work_ms", static_cast<int>(f.longestWorkMs));
}

}  // namespace
