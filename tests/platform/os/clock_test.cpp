// Millisecond clocks: the stepped clock of deterministic runs and the real one.
#include "platform/os/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(SteppedClockTest, MovesOnlyWhenSteppedAndWrapsLikeTheMillisecondCounter) {
  os::SteppedClock clock(40, 0xFFFFFFF0u);
  os::SetClock(&clock);
  EXPECT_TRUE(os::CurrentClock().IsStepped());
  EXPECT_EQ(os::TimeGetTime(), 0xFFFFFFF0u);
  os::Sleep(500);  // a stepped run never waits and never moves by itself
  EXPECT_EQ(os::TimeGetTime(), 0xFFFFFFF0u);
  clock.Step();
  EXPECT_EQ(os::TimeGetTime(), 0x18u) << "wraps at 2^32";
  clock.Advance(2);
  EXPECT_EQ(os::TimeGetTime(), 0x1Au);
  EXPECT_EQ(static_cast<uint32_t>(os::TimeGetTime() - 0xFFFFFFF0u), 42u);
  os::SetClock(nullptr);
  EXPECT_FALSE(os::CurrentClock().IsStepped());
  EXPECT_EQ(&os::CurrentClock(), &os::RealClock());
}

TEST(SteppedClockTest, AFractionalStepKeepsAnExactFrameRate) {
  // 60 frames a second: 16 or 17 ms a frame, exactly one second after 60 frames.
  os::SteppedClock clock(1000, 60, 0);
  uint32_t previous = 0;
  for (int frame = 1; frame <= 600; ++frame) {
    clock.Step();
    uint32_t now = clock.Milliseconds();
    EXPECT_EQ(now, static_cast<uint32_t>(frame * 1000 / 60)) << frame;
    EXPECT_TRUE(now - previous == 16 || now - previous == 17) << frame;
    previous = now;
  }
  EXPECT_EQ(clock.Milliseconds(), 10000u);
  clock.Advance(5);  // a seek on top keeps the pace of the steps
  clock.Step();
  EXPECT_EQ(clock.Milliseconds(), 10005u + 16u);
}

TEST(RealClockTest, CountsMillisecondsAcrossASleep) {
  os::SetClock(nullptr);
  uint32_t before = os::TimeGetTime();
  os::Sleep(30);
  uint32_t elapsed = os::TimeGetTime() - before;
  // Sleep waits at least the time asked; a clock in other units (seconds,
  // microseconds) fails one side of this.
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 30000u);
}

}  // namespace
