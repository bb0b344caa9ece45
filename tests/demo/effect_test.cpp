// The effect base: time window, local time and the ON switch.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/sync_device.h"
#include "effect_probe.h"

namespace {

// Places a ProbeEffect in time with SetWindow and SetTime, then reads back whether it is active
// and what its local time is. The ON switch is a separate matter: it comes from a SyncTrack read
// at the row that the installed row source returns. The row source is global, so a test that
// installs one takes it out again with nullptr before it ends.
TEST(Effect, IsActiveIncludesBothEnds) {
  struct Case {
    float start, end, now;
    bool active;
  } cases[] = {
      {5.0f, 7.0f, 4.999f, false}, {5.0f, 7.0f, 5.0f, true},  {5.0f, 7.0f, 6.0f, true},
      {5.0f, 7.0f, 7.0f, true},    {5.0f, 7.0f, 7.001f, false}, {5.0f, 7.0f, NAN, false},
      {NAN, 7.0f, 6.0f, false},    {0.0f, 0.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    ProbeEffect e;
    e.SetWindow(c.start, c.end);
    e.SetTime(c.now, 0.02f);
    EXPECT_EQ(e.IsActive(), c.active) << c.start << ".." << c.end << " at " << c.now;
  }
}

TEST(Effect, LocalTimeIsZeroBeforeStart) {
  ProbeEffect e;
  e.SetWindow(5.0f, 7.0f);
  e.SetTime(3.0f, 0.02f);
  // Time 3 against a start of 5 would give -2; local time is held at 0 until the window opens.
  EXPECT_EQ(e.LocalTime(), 0.0f);
  e.SetTime(6.5f, 0.0f);
  EXPECT_FLOAT_EQ(e.LocalTime(), 1.5f);
  EXPECT_EQ(e.Now(), 6.5f);
  EXPECT_EQ(e.Step(), 0.0f);
  // The Layout's time base is the same local time and window.
  EXPECT_FLOAT_EQ(e.LayoutLocalTime(), 1.5f);
  EXPECT_EQ(e.LayoutStartTime(), 5.0f);
  EXPECT_EQ(e.LayoutEndTime(), 7.0f);
}

TEST(Effect, IsOnFollowsTheOnTrackAtTheSyncRow) {
  double row = 0.0;
  // The lambda refers to the local row, so it has to be removed before this test returns.
  SetSyncRowSource([&] { return row; });
  ProbeEffect e;
  EXPECT_FALSE(e.IsOn()) << "no track at all";

  SyncTrack track;
  track.name = "x.ON";
  e.SetOnTrack(&track);
  EXPECT_FALSE(e.IsOn()) << "a track without keys reads 0";

  struct Case {
    float value;
    // The switch point is 0.5, inclusive: 0.49 is still off.
    bool on;
  } cases[] = {{0.0f, false}, {0.49f, false}, {0.5f, true}, {1.0f, true}};
  for (const Case& c : cases) {
    SetKey(track, {0, c.value, 0});
    EXPECT_EQ(e.IsOn(), c.on) << c.value;
  }

  // Switched off later on the track: the row decides.
  SetKey(track, {0, 1.0f, 0});
  SetKey(track, {144, 0.0f, 0});
  row = 143.0;
  // One row before the key the value is still 1. A straight ramp from row 0 to row 144 would read
  // about 0.007 here and count as off.
  EXPECT_TRUE(e.IsOn());
  row = 144.0;
  EXPECT_FALSE(e.IsOn());
  SetSyncRowSource(nullptr);
}

TEST(Effect, BindOnTrackReplacesTheTrack) {
  SetSyncRowSource([] { return 0.0; });
  SyncTrack on{"a.ON", {{0, 1.0f, 0}}};
  SyncTrack off{"b.ON", {}};
  ProbeEffect e;
  e.BindOnTrack(on);
  EXPECT_EQ(e.OnTrack(), &on);
  EXPECT_TRUE(e.IsOn());
  e.BindOnTrack(off);
  EXPECT_FALSE(e.IsOn());
  SetSyncRowSource(nullptr);
}

}  // namespace
