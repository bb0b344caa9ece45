// Streams on real SDL output (the dummy driver under test): pausing, seeking,
// volume 0 and the end of the stream, in real time and on a stepped clock.
#include "platform/audio/stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio_fixtures.h"
#include "platform/os/clock.h"

namespace {

using audio_fixtures::Bytes;

Bytes Wav(double seconds, int rate = 8000) {
  return audio_fixtures::Encode(audio_fixtures::SampledFormats()[0], 1,
                                audio_fixtures::Sweep(rate, 1, seconds));
}

void WaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until the stream reports its end or the deadline passes.
bool WaitForEnd(audio::Stream& s, int deadlineMs) {
  for (int waited = 0; waited < deadlineMs; waited += 10) {
    if (!s.IsPlaying()) return true;
    WaitMs(10);
  }
  return !s.IsPlaying();
}

TEST(AudioStream, RealTimePositionRunsOnlyWhilePlaying) {
  Bytes wav = Wav(10.0);
  auto s = audio::Stream::Open(wav.data(), wav.size());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->LengthMs(), 10000u);
  // Opened paused at 0; paused still counts as playing (not at the end).
  WaitMs(60);
  EXPECT_EQ(s->PositionMs(), 0u);
  EXPECT_TRUE(s->Paused());
  EXPECT_TRUE(s->IsPlaying());

  // Silent, yet the output consumes it in real time.
  s->SetVolume(0.0f);
  s->SetPaused(false);
  WaitMs(300);
  uint32_t played = s->PositionMs();
  EXPECT_GT(played, 100u);
  EXPECT_LT(played, 5000u);

  s->SetPaused(true);
  uint32_t held = s->PositionMs();
  WaitMs(100);
  EXPECT_EQ(s->PositionMs(), held);

  // A seek is exact at once, paused or playing, forwards and back.
  for (uint32_t ms : {1234u, 7001u, 3u, 9999u}) {
    s->SetPositionMs(ms);
    EXPECT_EQ(s->PositionMs(), ms);
  }
  s->SetPositionMs(2000);
  s->SetPaused(false);
  WaitMs(150);
  EXPECT_GT(s->PositionMs(), 2000u);
}

TEST(AudioStream, RealTimeEndStopsAndSeekingBackRestarts) {
  Bytes wav = Wav(0.25);
  auto s = audio::Stream::Open(wav.data(), wav.size());
  ASSERT_NE(s, nullptr);
  s->SetPaused(false);
  ASSERT_TRUE(WaitForEnd(*s, 3000));
  EXPECT_EQ(s->PositionMs(), 250u);
  WaitMs(50);
  EXPECT_EQ(s->PositionMs(), 250u);  // silence after the end does not count

  s->SetPositionMs(100);
  EXPECT_TRUE(s->IsPlaying());
  ASSERT_TRUE(WaitForEnd(*s, 3000));

  // Past the end: at the end, not beyond it.
  s->SetPositionMs(60000);
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(s->PositionMs(), 250u);
}

// One step of a stepped-clock script and what the stream must report after it.
struct Step {
  const char* what;
  enum Op { kAdvance, kPause, kResume, kSeek, kMute } op;
  uint32_t value;
  uint32_t expectMs;
  bool expectPlaying;
};

TEST(AudioStream, SteppedClockDrivesThePositionExactly) {
  Bytes wav = Wav(2.0);  // 2000 ms
  os::SteppedClock clock(16, 5000);
  os::SetClock(&clock);
  auto s = audio::Stream::Open(wav.data(), wav.size());
  ASSERT_NE(s, nullptr);
  const Step script[] = {
      {"opened paused", Step::kAdvance, 160, 0, true},
      {"playing", Step::kResume, 0, 0, true},
      {"ten steps", Step::kAdvance, 160, 160, true},
      {"muted still runs", Step::kMute, 0, 160, true},
      {"muted ten steps", Step::kAdvance, 160, 320, true},
      {"paused holds", Step::kPause, 0, 320, true},
      {"paused ten steps", Step::kAdvance, 160, 320, true},
      {"seek while paused", Step::kSeek, 1234, 1234, true},
      {"resumed", Step::kResume, 0, 1234, true},
      {"one step", Step::kAdvance, 16, 1250, true},
      {"odd step", Step::kAdvance, 7, 1257, true},
      {"seek while playing", Step::kSeek, 1900, 1900, true},
      {"to the end", Step::kAdvance, 160, 2000, false},
      {"stays at the end", Step::kAdvance, 160, 2000, false},
      {"seek back plays again", Step::kSeek, 500, 500, true},
      {"and runs", Step::kAdvance, 32, 532, true},
      {"seek past the end", Step::kSeek, 90000, 2000, false},
  };
  for (const Step& step : script) {
    SCOPED_TRACE(step.what);
    switch (step.op) {
      case Step::kAdvance: clock.Advance(step.value); break;
      case Step::kPause: s->SetPaused(true); break;
      case Step::kResume: s->SetPaused(false); break;
      case Step::kSeek: s->SetPositionMs(step.value); break;
      case Step::kMute: s->SetVolume(0.0f); break;
    }
    EXPECT_EQ(s->PositionMs(), step.expectMs);
    EXPECT_EQ(s->IsPlaying(), step.expectPlaying);
  }
  os::SetClock(nullptr);
}

TEST(AudioStream, PositionCarriesAcrossAClockSwap) {
  Bytes wav = Wav(5.0);
  auto s = audio::Stream::Open(wav.data(), wav.size());
  ASSERT_NE(s, nullptr);
  s->SetPositionMs(1000);
  {
    os::SteppedClock clock(20);
    os::SetClock(&clock);
    s->SetPaused(false);
    EXPECT_EQ(s->PositionMs(), 1000u);
    for (int i = 0; i < 5; ++i) clock.Step();
    EXPECT_EQ(s->PositionMs(), 1100u);
    os::SetClock(nullptr);
  }
  // Back on real time it goes on from there (the callback runs again).
  uint32_t at = s->PositionMs();
  EXPECT_EQ(at, 1100u);
  WaitMs(200);
  EXPECT_GT(s->PositionMs(), at);
}

TEST(AudioStream, OpenRefusesUndecodableBytes) {
  const std::string text = "no music here";
  EXPECT_EQ(audio::Stream::Open(text.data(), text.size()), nullptr);
  EXPECT_EQ(audio::Stream::Open(nullptr, 0), nullptr);
}

}  // namespace
