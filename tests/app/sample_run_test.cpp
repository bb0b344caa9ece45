// A stepped, headless run of the bundled sample demo.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell.h"
#include "core/shell_flags.h"
#include "demo/demo_context.h"
#include "demo/music_player.h"
#include "platform/os/clock.h"

// Drives the real player hooks through the whole shell for 250 steps of 20 ms, which is 5000 ms,
// and checks that demo time lands on 5 s. Each frame overwrites the sampled values, so the checks
// after shutdown see those of the last frame.
TEST(SampleRunTest, FiveSecondsOfSteppedTimeEndAtFiveSecondsOfDemoTime) {
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(DP_SOURCE_DIR) / "sample");
  ResetShellFlags();
  PlayerOptions options;
  options.headless = true;
  options.stepMs = 20;
  options.frames = 250;  // 5 s
  os::SteppedClock clock(20);
  os::SetClock(&clock);
  ShellHooks hooks = MakePlayerHooks(options);
  float demoTime = -1.0f;
  bool musicLoaded = false;
  // Samples are copied out here because the context belongs to the shell; starting at -1 and
  // false, they fail the checks if no frame runs.
  hooks.afterFrame = [&] {
    auto* demo = dynamic_cast<DemoContextData*>(shell.FirstContext());
    ASSERT_NE(demo, nullptr);
    demoTime = demo->demoTime;
    musicLoaded = demo->music && demo->music->IsLoaded();
  };
  EXPECT_EQ(RunShell(options, hooks), 0);
  os::SetClock(nullptr);
  std::filesystem::current_path(old);
  EXPECT_TRUE(musicLoaded) << "sample/music.ogg must decode";
  EXPECT_NEAR(demoTime, 5.0f, 0.02f);
  EXPECT_FALSE(shell.quitRequested) << "the sample ends later than 5 s";
  ResetShellFlags();
}
