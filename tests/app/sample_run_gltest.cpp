// A stepped, headless run of the bundled sample demo on a real GL device.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/player.h"
#include "core/shell_flags.h"
#include "demo/demo_context.h"
#include "demo/music_player.h"
#include "layout/config_store.h"
#include "platform/os/clock.h"
#include "platform/os/window.h"
#include "render/renderer.h"

TEST(SampleRunTest, FiveSecondsOfSteppedTimeEndAtFiveSecondsOfDemoTime) {
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(DP_SOURCE_DIR) / "sample");
  ResetShellFlags();
  PlayerOptions options;
  options.headless = true;
  // 5 s in steps of 100 ms: the sample's full pipeline at 1280 x 720 costs tenths of a
  // second a frame on a software rasteriser, so few, long steps keep the test short.
  options.stepMs = 100;
  options.frames = 50;
  options.quiet = true;
  const std::filesystem::path shot = std::filesystem::temp_directory_path() / ("dp_sample_run_shot_" + std::to_string(getpid()) + ".png");
  std::filesystem::remove(shot);
  options.screenshots.push_back({2.0f, shot.string()});
  ASSERT_TRUE(os::InitVideo(true));
  os::SteppedClock clock(100);
  os::SetClock(&clock);
  Player run(options);
  ShellHooks hooks = run.Hooks();
  float demoTime = -1.0f;
  bool musicLoaded = false;
  bool hadDevice = false;
  std::string configAspect;
  auto screenshots = hooks.afterFrame;
  hooks.afterFrame = [&] {
    if (screenshots) screenshots();
    hadDevice = renderer && renderer->device;
    configAspect = aspectName;
    auto* demo = dynamic_cast<DemoContextData*>(shell.FirstContext());
    ASSERT_NE(demo, nullptr);
    demoTime = demo->demoTime;
    musicLoaded = demo->music && demo->music->IsLoaded();
  };
  EXPECT_EQ(RunShell(options, hooks), 0);
  os::SetClock(nullptr);
  std::filesystem::current_path(old);
  EXPECT_TRUE(musicLoaded) << "sample/music.ogg must decode";
  EXPECT_TRUE(hadDevice) << "the player draws through a GL device";
  EXPECT_EQ(configAspect, "16:9") << "configuration sections match the 1280 x 720 window's aspect";
  EXPECT_EQ(renderer, nullptr) << "shutdown destroys the renderer";
  // The screenshot is a 1280 x 720 PNG (the sample's window size).
  ASSERT_TRUE(std::filesystem::exists(shot));
  std::FILE* f = std::fopen(shot.string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char header[24] = {};
  ASSERT_EQ(std::fread(header, 1, 24, f), 24u);
  std::fclose(f);
  auto be32 = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
  EXPECT_EQ(be32(16), 1280);
  EXPECT_EQ(be32(20), 720);
  std::filesystem::remove(shot);
  EXPECT_NEAR(demoTime, 5.0f, 0.02f);
  EXPECT_FALSE(shell.quitRequested) << "the sample ends later than 5 s";
  ResetShellFlags();
}
