// The capture's queue between the frame loop and its worker thread: order, back pressure,
// failures and the summary of a capture stopped early.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/capture.h"

namespace {

constexpr int kW = 4, kH = 2;

// A picture whose every byte is the frame number (mod 256), with one distinct byte so that
// frames 0 and 256 differ too.
std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> p(kW * kH * 4, static_cast<uint8_t>(n));
  p[1] = static_cast<uint8_t>(n >> 8);
  return p;
}

// Records what reaches it; can hold the worker at a gate, fail at a frame, and ends the
// output like a file would.
class TestSink final : public CaptureSink {
 public:
  struct Log {
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    std::vector<int64_t> indices;
    std::vector<int> pictures;  // the frame number each picture carried
    int failAt = -1;
    bool finished = false;
  };
  explicit TestSink(Log* log) : log_(log) {}
  bool Write(int64_t n, uint8_t* rgba, std::string* error) override {
    std::unique_lock<std::mutex> hold(log_->lock);
    log_->opened.wait(hold, [this] { return log_->gateOpen; });
    if (n == log_->failAt) {
      *error = "writing the video failed: No space left on device";
      return false;
    }
    log_->indices.push_back(n);
    log_->pictures.push_back(rgba[0] | rgba[1] << 8);
    return true;
  }
  bool Finish(std::string*) override {
    std::lock_guard<std::mutex> hold(log_->lock);
    log_->finished = true;
    return true;
  }
  std::string What() const override { return "test pictures"; }
  uint64_t BytesWritten(int64_t frames) const override { return static_cast<uint64_t>(frames) * 1024 * 1024; }

 private:
  Log* log_;
};

std::unique_ptr<Capture> Open(TestSink::Log* log, int64_t total, size_t queue) {
  CaptureOptions o;
  o.path = "out.test";
  o.fps = 10;
  return Capture::StartWith(std::make_unique<TestSink>(log), o, kW, kH, total, queue);
}

TEST(CaptureQueue, EveryFrameArrivesOnceAndInOrder) {
  TestSink::Log log;
  auto c = Open(&log, 600, 2);
  // As the frame loop does: each picture is read into a spare buffer in place, so a buffer
  // handed back while the worker still needed it would show up as a wrong picture.
  int reused = 0;
  for (int i = 0; i < 600; ++i) {
    std::vector<uint8_t> p = c->SpareBuffer();
    if (p.empty()) {
      p.resize(kW * kH * 4);
    } else {
      ++reused;
      ASSERT_EQ(p.size(), static_cast<size_t>(kW * kH * 4)) << i;
    }
    const std::vector<uint8_t> picture = Picture(i);
    std::copy(picture.begin(), picture.end(), p.begin());
    ASSERT_TRUE(c->AddFrame(std::move(p))) << i;
  }
  ASSERT_TRUE(c->Finish());
  // The queue holds two and the worker one: from the fourth frame on, written ones are there.
  EXPECT_GT(reused, 0);
  ASSERT_EQ(log.indices.size(), 600u);
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(log.indices[i], i);
    EXPECT_EQ(log.pictures[i], i);
  }
  EXPECT_TRUE(log.finished);
  EXPECT_EQ(c->Frames(), 600);
  EXPECT_NE(c->Summary().find("capture: 600 frames, 60.00 s at 10 fps, test pictures, 600.0 MB written to out.test "
                              "(complete)"),
            std::string::npos)
      << c->Summary();
}

TEST(CaptureQueue, AWrittenPictureComesBackAsTheNextSpareBuffer) {
  TestSink::Log log;
  auto c = Open(&log, 10, 2);
  EXPECT_TRUE(c->SpareBuffer().empty()) << "nothing written yet, nothing to hand back";
  std::vector<uint8_t> first = Picture(0);
  const uint8_t* memory = first.data();
  ASSERT_TRUE(c->AddFrame(std::move(first)));
  // The worker hands the buffer back once the sink has written it.
  std::vector<uint8_t> spare;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spare.empty() && std::chrono::steady_clock::now() < end) {
    spare = c->SpareBuffer();
    if (spare.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(spare.empty()) << "the written picture's buffer never came back";
  EXPECT_EQ(spare.data(), memory) << "the same allocation, not a new one";
  EXPECT_EQ(spare.size(), static_cast<size_t>(kW * kH * 4));
  EXPECT_TRUE(c->SpareBuffer().empty()) << "one written picture gives one spare";
  // Filled in place and queued again, it carries the new picture.
  const std::vector<uint8_t> second = Picture(1);
  std::copy(second.begin(), second.end(), spare.begin());
  ASSERT_TRUE(c->AddFrame(std::move(spare)));
  ASSERT_TRUE(c->Finish());
  EXPECT_EQ(log.pictures, (std::vector<int>{0, 1}));
}

TEST(CaptureQueue, AFullQueueMakesTheFrameLoopWaitInsteadOfDropping) {
  TestSink::Log log;
  log.gateOpen = false;  // the worker takes frame 0 and then stands still
  auto c = Open(&log, 10, 2);
  ASSERT_TRUE(c->AddFrame(Picture(0)));
  // Frame 0 is with the worker (or still queued); two more fill the queue.
  ASSERT_TRUE(c->AddFrame(Picture(1)));
  ASSERT_TRUE(c->AddFrame(Picture(2)));
  std::atomic<bool> returned{false};
  std::thread loop([&] {
    // One more than the worker and the queue hold: this call has to wait.
    EXPECT_TRUE(c->AddFrame(Picture(3)));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned) << "a full queue must hold the frame loop";
  EXPECT_EQ(c->Queued(), 2u);
  {
    std::lock_guard<std::mutex> hold(log.lock);
    log.gateOpen = true;
  }
  log.opened.notify_all();
  loop.join();
  EXPECT_TRUE(returned);
  ASSERT_TRUE(c->Finish());
  EXPECT_EQ(log.pictures, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CaptureQueue, AWriteErrorEndsTheCaptureWithItsMessage) {
  TestSink::Log log;
  log.failAt = 3;
  auto c = Open(&log, 100, 2);
  int accepted = 0;
  for (int i = 0; i < 100 && c->AddFrame(Picture(i)); ++i) ++accepted;
  EXPECT_LT(accepted, 100) << "frames after the failure are refused";
  EXPECT_EQ(c->Error(), "writing the video failed: No space left on device");
  EXPECT_FALSE(c->Finish());
  EXPECT_TRUE(log.finished) << "the file is still ended, so what was written plays";
  EXPECT_EQ(log.pictures, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c->Frames(), 3);
  const std::string s = c->Summary();
  EXPECT_NE(s.find("capture: 3 frames"), std::string::npos) << s;
  EXPECT_NE(s.find("(incomplete)"), std::string::npos) << s;
  EXPECT_FALSE(c->AddFrame(Picture(0)));
}

TEST(CaptureQueue, AStoppedCaptureSaysWhereAndIsNoSuccess) {
  TestSink::Log log;
  auto c = Open(&log, 801, 3);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(c->AddFrame(Picture(i)));
  c->MarkStopped();
  EXPECT_FALSE(c->Finish());
  EXPECT_EQ(c->Error(), "");
  const std::string s = c->Summary();
  EXPECT_NE(s.find("(stopped at frame 5 of 801)"), std::string::npos) << s;
  EXPECT_EQ(s.find("complete"), std::string::npos) << s;
}

TEST(CaptureQueue, APictureOfTheWrongSizeIsRefused) {
  TestSink::Log log;
  auto c = Open(&log, 10, 2);
  EXPECT_FALSE(c->AddFrame(std::vector<uint8_t>(7)));
  EXPECT_NE(c->Error().find("is not 4 x 2"), std::string::npos) << c->Error();
  EXPECT_FALSE(c->Finish());
}

TEST(CaptureQueue, TheTimeLeftWaitsForAMeasuredRate) {
  TestSink::Log log;
  auto c = Open(&log, 100, 2);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c->AddFrame(Picture(i)));
  ASSERT_TRUE(c->Finish());
  EXPECT_EQ(c->Progress(1.0), "capture: frame 10 / 100 ( 10%), 10.0 fps, measuring");
  EXPECT_EQ(c->Progress(5.0), "capture: frame 10 / 100 ( 10%), 2.0 fps, 45 s left");
}

}  // namespace
