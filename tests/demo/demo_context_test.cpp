// The demo context: seeking keys, pause, end time, drift and the editor mode.
#include "demo/demo_context.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "audio_fixtures.h"
#include "core/shell_flags.h"
#include "demo/music_player.h"
#include "demo/timeline.h"
#include "layout/config_store.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/input.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "support/held_keys.h"
#include "support/recorded_calls.h"
#include "support/recording_renderer.h"
#include "support/scratch_dir.h"
#include "support/sdl_keys.h"
#include "support/sync_test_editor.h"

namespace {

// A music clock the test moves by hand: it advances only in Play(dt) and
// only while not paused.
class MusicDouble : public MusicPlayer {
 public:
  bool Load(const std::string& path) override {
    loadedPath = path;
    return true;
  }
  void SetVolume(float v) override { volume = v; }
  void SetPaused(bool flag) override { isPaused = flag; }
  bool IsPlaying() override { return !isPaused; }
  void SetPosition(float s) override {
    position = s < 0 ? 0 : s;
    positions.push_back(s);
  }
  float GetPosition() override { return position; }
  void Play(float dt) {
    if (!isPaused) position += dt;
  }

  std::string loadedPath;
  float volume = -1;
  bool isPaused = false;
  float position = 0;
  std::vector<float> positions;
};

class DemoContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellFlags();
    os::SetInputBackend(&keys_);
    os::SetDebugSink([this](std::string_view l) { lines_.emplace_back(l); });
    if (!syncDevice) {
      sync_ = std::make_unique<SyncDevice>("sync");
      syncDevice = sync_.get();
    }
    dir_ = FreshTestDir("dp_ctx");
  }
  void TearDown() override {
    ResetShellFlags();
    os::SetInputBackend(nullptr);
    os::SetDebugSink(nullptr);
    os::SetFatalHandler(nullptr);
    os::SetClock(nullptr);
    configStore.ReadConfig("", "/nonexistent/config.xml");
    std::filesystem::remove_all(dir_);
    if (sync_) {
      syncDevice = nullptr;
      sync_.reset();
    }
  }
  std::unique_ptr<SyncDevice> sync_;
  // Creates the context with start_time `start` and the given seek factors.
  void Start(float start, float fast = 8.0f, float slow = 0.25f, float end = 90.0f) {
    std::ofstream(dir_ / "config.xml")
        << "<config><timeline_file>timeline.txt</timeline_file><music_file>" << musicFile_ << "</music_file>"
        << "<start_time>" << start << "</start_time><end_time>" << end << "</end_time>"
        << "<rewind_speed_fast>" << fast << "</rewind_speed_fast><rewind_speed_slow>" << slow
        << "</rewind_speed_slow><show_fps>1</show_fps></config>";
    configStore.ReadConfig(dir_.string() + "/", "config.xml");
    DemoContextParts parts;
    if (!realMusic_) {
      parts.makeMusic = [this] {
        auto m = std::make_unique<MusicDouble>();
        music_ = m.get();
        return m;
      };
    }
    parts.loadTimeline = false;
    shell.hasFocus = true;
    shell.contexts.push_back(std::make_unique<DemoContextData>(parts));
    ctx_ = static_cast<DemoContextData*>(shell.FirstContext());
    ctx_->music->SetPaused(false);  // what the shell does before the first frame
  }
  // One frame of `dt` seconds with `held` keys down; the music plays along.
  void Frame(std::set<int> held, float dt = 0.1f) {
    keys_.down = std::move(held);
    ctx_->frameDelta = dt;
    ctx_->BeginFrame();
    ctx_->Update();
    if (music_) music_->Play(dt);
  }

  // Lines of the debug sink that report a drift correction.
  int TimeDiffLines() const {
    int n = 0;
    for (const std::string& l : lines_) n += l.rfind("time diff by ", 0) == 0;
    return n;
  }

  HeldKeys keys_;
  std::vector<std::string> lines_;
  std::string musicFile_ = "music.ogg";
  bool realMusic_ = false;  // the real player on musicFile_ instead of the double
  std::filesystem::path dir_;
  DemoContextData* ctx_ = nullptr;
  MusicDouble* music_ = nullptr;
};

TEST_F(DemoContextTest, ConstructionLoadsMusicPausedAtStartTime) {
  shell.musicVolume = 0.5f;
  Start(12.5f);
  EXPECT_EQ(music_->loadedPath, "music.ogg");
  EXPECT_FLOAT_EQ(music_->volume, 0.5f);
  ASSERT_FALSE(music_->positions.empty());
  EXPECT_FLOAT_EQ(music_->positions.back(), 12.5f);
  EXPECT_FLOAT_EQ(ctx_->demoTime, 12.5f);
  EXPECT_FLOAT_EQ(static_cast<float>(syncRow()), 12.5f * 14.4f);
}

TEST_F(DemoContextTest, MissingRequiredKeyNamesIt) {
  std::ofstream(dir_ / "config.xml") << "<config><timeline_file>t.txt</timeline_file></config>";
  configStore.ReadConfig(dir_.string() + "/", "config.xml");
  os::ThrowOnFatal();
  DemoContextParts parts;
  parts.makeMusic = [] { return std::make_unique<MusicDouble>(); };
  parts.loadTimeline = false;
  try {
    DemoContextData ctx(parts);
    FAIL() << "no fatal error";
  } catch (const os::FatalError& e) {
    EXPECT_NE(e.text.find("music_file"), std::string::npos) << e.text;
  }
}

TEST_F(DemoContextTest, PausedWithRightHeldMovesTheMusicWhileItStaysPaused) {
  Start(10.0f);
  Frame({os::VK_SPACE});  // pause
  ASSERT_TRUE(ctx_->paused);
  float before = ctx_->demoTime;
  for (int i = 1; i <= 3; ++i) {
    Frame({os::VK_RIGHT});
    EXPECT_TRUE(music_->isPaused);
    EXPECT_NEAR(ctx_->demoTime, before + i * 0.8f, 1e-4f);
    EXPECT_NEAR(music_->position, ctx_->demoTime, 1e-4f);
  }
}

TEST_F(DemoContextTest, PlayingWithLeftHeldMovesBackAndTheMusicFollows) {
  Start(10.0f, /*fast=*/0.5f);
  Frame({});
  float t = ctx_->demoTime;
  for (int i = 0; i < 3; ++i) {
    Frame({os::VK_LEFT});
    t -= 0.05f;
    EXPECT_NEAR(ctx_->demoTime, t, 1e-4f);
    // The music was put back at the time of the frame's start and resumed.
    EXPECT_FALSE(music_->isPaused);
    EXPECT_NEAR(music_->positions.back(), t + 0.05f, 1e-4f);
  }
  Frame({});  // released: normal play goes on from there
  EXPECT_FALSE(ctx_->seekPending);
  EXPECT_NEAR(ctx_->demoTime, t + 0.1f, 1e-4f);
}

TEST_F(DemoContextTest, CombinedKeysCompound) {
  struct Case {
    std::set<int> keys;
    float step;  // timeStep after BeginFrame, playing, frameDelta 0.1, fast 8, slow 0.25
  } cases[] = {
      {{os::VK_LEFT}, -0.8f},
      {{os::VK_RIGHT}, 0.8f},
      {{os::VK_UP}, 0.025f},
      {{os::VK_DOWN}, -0.025f},
      {{os::VK_DOWN, os::VK_LEFT}, -0.2f},   // -(-0.25 x -0.8)
      {{os::VK_UP, os::VK_RIGHT}, 0.2f},     // 0.25 x 0.8
      {{os::VK_LEFT, os::VK_RIGHT}, -0.8f},  // Left wins
  };
  for (const Case& c : cases) {
    ResetShellFlags();
    Start(20.0f);
    keys_.down = c.keys;
    ctx_->frameDelta = 0.1f;
    ctx_->BeginFrame();
    EXPECT_NEAR(ctx_->timeStep, c.step, 1e-5f);
  }
}

TEST_F(DemoContextTest, SpaceTogglesOncePerPress) {
  Start(0.0f);
  Frame({os::VK_SPACE});
  EXPECT_TRUE(ctx_->paused);
  EXPECT_TRUE(music_->isPaused);
  Frame({});
  Frame({os::VK_SPACE});
  EXPECT_FALSE(ctx_->paused);
  EXPECT_FALSE(music_->isPaused);
  // Held down over several frames: one toggle only.
  Frame({});
  for (int i = 0; i < 4; ++i) Frame({os::VK_SPACE});
  EXPECT_TRUE(ctx_->paused);
}

// Taps through the real SDL keyboard, each pressed and released before the frame's pump:
// F2 toggles once per tap, and space tapped in two frames in a row pauses and resumes.
TEST_F(DemoContextTest, KeysTappedWithinOneFrameActOnce) {
  ASSERT_TRUE(os::InitVideo(true));
  FocusedSdlInput sdl;
  os::SetInputBackend(&sdl);
  os::PumpMessages();
  Start(0.0f);
  auto tap = [](SDL_Keycode sym) {
    for (bool down : {true, false}) PushSdlKey(sym, down);
  };
  auto frame = [&] {
    os::PumpMessages();
    ctx_->frameDelta = 0.1f;
    ctx_->BeginFrame();
    ctx_->Update();
  };
  tap(SDLK_F2);
  frame();
  EXPECT_TRUE(shell.debugHidden);
  frame();
  frame();
  EXPECT_TRUE(shell.debugHidden) << "one tap, one toggle";
  tap(SDLK_F2);
  tap(SDLK_SPACE);
  frame();
  EXPECT_FALSE(shell.debugHidden);
  EXPECT_TRUE(ctx_->paused);
  tap(SDLK_SPACE);
  frame();
  EXPECT_FALSE(ctx_->paused) << "a tap in the next frame is a new press";
  os::SetInputBackend(&keys_);
}

TEST_F(DemoContextTest, EndTimeIsPassedOnlyWhenExceeded) {
  Start(89.9f);
  music_->position = 90.0f;
  ctx_->demoTime = 90.0f;
  keys_.down = {};
  ctx_->BeginFrame();
  EXPECT_FALSE(shell.quitRequested);
  ctx_->demoTime = 90.001f;
  ctx_->BeginFrame();
  EXPECT_TRUE(shell.quitRequested);
}

TEST_F(DemoContextTest, DriftBeyondAFifthOfASecondSnapsToTheMusic) {
  Start(5.0f);
  Frame({});
  ctx_->demoTime = music_->position - 0.1f;  // within tolerance: kept
  lines_.clear();
  keys_.down = {};
  ctx_->frameDelta = 0.0f;
  ctx_->BeginFrame();
  ctx_->Update();
  EXPECT_NEAR(ctx_->demoTime, music_->position - 0.1f, 1e-5f);
  EXPECT_TRUE(lines_.empty() || lines_.back().find("time diff") == std::string::npos);

  ctx_->demoTime = music_->position - 0.3f;
  ctx_->BeginFrame();
  ctx_->Update();
  EXPECT_FLOAT_EQ(ctx_->demoTime, music_->position);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back().rfind("time diff by 0.3", 0), 0u) << lines_.back();
}

TEST_F(DemoContextTest, NegativeTimePausesUntilTheTimeIsBackAtZero) {
  Start(0.05f);
  ctx_->demoTime = -0.05f;
  keys_.down = {};
  ctx_->frameDelta = 0.1f;
  ctx_->BeginFrame();
  EXPECT_TRUE(ctx_->seekPending);
  EXPECT_TRUE(music_->isPaused);
  ctx_->Update();
  EXPECT_GE(ctx_->demoTime, 0.0f);
  ctx_->BeginFrame();
  EXPECT_FALSE(ctx_->seekPending);
  EXPECT_FALSE(music_->isPaused);
}

TEST_F(DemoContextTest, EditorModeIgnoresSeekKeysButKeepsAuthoringKeys) {
  shell.syncEditorMode = true;
  Start(10.0f);
  keys_.down = {os::VK_RIGHT, os::VK_SPACE, os::VK_F5, os::VK_F6, os::VK_F2};
  ctx_->frameDelta = 0.1f;
  ctx_->BeginFrame();  // the timeline's update pass would consume the reload requests
  EXPECT_FALSE(ctx_->paused);
  EXPECT_NEAR(ctx_->timeStep, 0.1f, 1e-6f);
  EXPECT_TRUE(shell.reloadRequested);
  EXPECT_TRUE(shell.shaderReloadRequested);
  EXPECT_TRUE(shell.debugHidden);
  Frame({os::VK_F2});  // held: no second toggle
  EXPECT_TRUE(shell.debugHidden);
  EXPECT_FALSE(shell.quitRequested);
  ctx_->demoTime = 90.01f;
  ctx_->BeginFrame();
  EXPECT_TRUE(shell.quitRequested);
}

TEST_F(DemoContextTest, EditorCallbacksActOnTheFirstContext) {
  Start(0.0f);
  SyncPauseCallback(nullptr, 1);
  EXPECT_TRUE(ctx_->paused);
  EXPECT_TRUE(music_->isPaused);
  EXPECT_EQ(SyncIsPlayingCallback(nullptr), 0);
  SyncPauseCallback(nullptr, 0);
  EXPECT_EQ(SyncIsPlayingCallback(nullptr), 1);
  SyncSetRowCallback(nullptr, 144);
  EXPECT_FLOAT_EQ(music_->positions.back(), 10.0f);
  ASSERT_NE(syncDevice, nullptr);
  shell.contexts.clear();
  EXPECT_EQ(SyncIsPlayingCallback(nullptr), 0);
  EXPECT_EQ(syncRow(), 0.0);
  // The sync device is the shell's: the context leaves it when it goes.
  EXPECT_NE(syncDevice, nullptr);
}

// The editor jumps and resumes in one write, again and again, forwards and backwards: the
// first row the demo reports afterwards is the editor's row (or later), never the row it
// played before the jump, and the demo time has moved in that same frame.
TEST_F(DemoContextTest, EditorJumpThenResumeReportsTheEditorsRowFirst) {
  const auto& wav = audio_fixtures::SampledFormats()[0];
  musicFile_ = (dir_ / "music.wav").string();
  ASSERT_TRUE(audio_fixtures::WriteFile(
      musicFile_, audio_fixtures::Encode(wav, 1, audio_fixtures::Silence(wav.rate, 1, 60.0))));
  os::SteppedClock clock(20);
  os::SetClock(&clock);
  realMusic_ = true;
  Start(1.0f);
  // The context's own callbacks, connected to this editor instead of the usual port.
  const SyncCallbacks callbacks = {SyncPauseCallback, SyncSetRowCallback, SyncIsPlayingCallback};
  syncDevice->callbacks = &callbacks;
  shell.syncEditorMode = true;
  TestSyncEditor editor;
  ASSERT_EQ(editor.Connect(*syncDevice), 0);
  auto frame = [&] {
    clock.Step();
    ctx_->frameDelta = 0.02f;
    ctx_->BeginFrame();
    ctx_->Update();
  };
  // Frames until `done`, with a moment for loopback bytes to arrive.
  auto framesUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      frame();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  frame();
  ASSERT_FALSE(editor.RowsWaiting().empty()) << "the playing demo reports its row";
  for (int i = 0; i < 50; ++i) {
    // Forwards to 144 and beyond, and back below the rows played before.
    const uint32_t target = i % 2 == 0 ? 144 + 7 * static_cast<uint32_t>(i) : 14 + static_cast<uint32_t>(i);
    editor.Pause(1);
    ASSERT_TRUE(framesUntil([&] { return ctx_->paused; })) << "jump " << i;
    frame();
    editor.RowsWaiting();  // what was sent before the pause took effect
    std::vector<uint8_t> burst = {3, 0, 0, static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target), 4, 0};
    editor.SendRaw(burst);
    ASSERT_TRUE(framesUntil([&] { return !ctx_->paused; })) << "jump " << i;
    EXPECT_GE(syncRow() + 0.005, static_cast<double>(target)) << "the demo time went with the jump " << i;
    std::optional<uint32_t> row = editor.ReadSetRow();
    ASSERT_TRUE(row) << "jump " << i;
    EXPECT_GE(*row, target) << "jump " << i;
    EXPECT_LT(*row, target + 14) << "jump " << i << ": a row from before the jump";
  }
  syncDevice->callbacks = nullptr;
}

// The real player on music it cannot load: one warning naming the file and
// why, then the demo clock runs on the frame deltas alone (no pull back to the
// silent position 0), so the demo reaches end_time and ends.
TEST_F(DemoContextTest, UnplayableMusicIsReportedAndTheDemoRunsOnTheFrameClock) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file at all
    const char* reason;
  } cases[] = {
      {"missing.ogg", "", "file not found"},
      {"empty.ogg", "-", "the file is empty"},
      {"text.ogg", "<timeline>not music</timeline>\n", "not a music format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    musicFile_ = (dir_ / c.name).string();
    if (!c.content.empty()) std::ofstream(musicFile_) << (c.content == "-" ? "" : c.content);
    std::vector<std::string> warnings;
    os::ResetWarnings();
    os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
    testing::internal::CaptureStderr();  // the data-pack reader's own line for a missing file
    realMusic_ = true;
    ResetShellFlags();
    Start(1.0f, 8.0f, 0.25f, 3.01f);
    testing::internal::GetCapturedStderr();
    os::SetWarningSink(nullptr);
    EXPECT_FALSE(ctx_->MusicLoaded());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(musicFile_), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];

    int frames = 0;
    while (!shell.quitRequested && frames < 100) {
      Frame({}, 0.05f);
      ++frames;
      ASSERT_NEAR(ctx_->demoTime, 1.0f + 0.05f * frames, 1e-4f);
    }
    EXPECT_TRUE(shell.quitRequested) << "end_time 3.01 passed";
    EXPECT_EQ(frames, 42) << "the frame that starts past 3.01 s";
    EXPECT_EQ(TimeDiffLines(), 0);

    // Pause and the seek keys still move the demo time without music.
    ctx_->paused = true;
    Frame({}, 0.05f);
    EXPECT_NEAR(ctx_->demoTime, 1.0f + 0.05f * frames, 1e-4f) << "paused holds";
    Frame({os::VK_LEFT}, 0.05f);
    EXPECT_NEAR(ctx_->demoTime, 1.0f + 0.05f * frames - 0.4f, 1e-4f) << "paused, Left steps back 8 x 0.05 s";
  }
}

// A run on the stepped clock with the real player: from the first frame after
// the music is unpaused the demo clock and the music advance together by the
// step, so the drift rule never fires and the run ends exactly where the clock
// says.
TEST_F(DemoContextTest, SteppedClockKeepsTheDemoOnTheMusic) {
  const auto& wav = audio_fixtures::SampledFormats()[0];
  musicFile_ = (dir_ / "music.wav").string();
  ASSERT_TRUE(audio_fixtures::WriteFile(
      musicFile_, audio_fixtures::Encode(wav, 1, audio_fixtures::Silence(wav.rate, 1, 8.0))));
  os::SteppedClock clock(20);
  os::SetClock(&clock);
  realMusic_ = true;
  Start(1.5f);
  ASSERT_TRUE(ctx_->music->IsLoaded());
  EXPECT_EQ(ctx_->music->GetPosition(), 1.5f);
  for (int frame = 1; frame <= 250; ++frame) {
    clock.Step();
    keys_.down = {};
    ctx_->frameDelta = 0.02f;
    ctx_->BeginFrame();
    ctx_->Update();
    ASSERT_NEAR(ctx_->demoTime, ctx_->music->GetPosition(), 1e-3f) << "frame " << frame;
  }
  EXPECT_EQ(ctx_->music->GetPosition(), 6.5f);
  EXPECT_NEAR(ctx_->demoTime, 6.5f, 1e-3f);
  EXPECT_EQ(TimeDiffLines(), 0);
}

// Frames longer than the drift tolerance past the end of the music (a capture at one frame a
// second, end_time at the music's length) still reach end_time instead of being pulled back
// onto the music's last position for ever.
TEST_F(DemoContextTest, LongFramesPassAnEndTimeAtTheMusicsLength) {
  const auto& wav = audio_fixtures::SampledFormats()[0];
  musicFile_ = (dir_ / "music.wav").string();
  ASSERT_TRUE(audio_fixtures::WriteFile(
      musicFile_, audio_fixtures::Encode(wav, 1, audio_fixtures::Silence(wav.rate, 1, 4.0))));
  os::SteppedClock clock(1000);
  os::SetClock(&clock);
  realMusic_ = true;
  Start(0.0f, 8.0f, 0.25f, 4.0f);
  ASSERT_TRUE(ctx_->music->IsLoaded());
  int frame = 0;
  for (; frame < 20 && !shell.quitRequested; ++frame) {
    clock.Step();
    keys_.down = {};
    ctx_->frameDelta = 1.0f;
    ctx_->BeginFrame();
    ctx_->Update();
    if (ctx_->demoTime <= 4.0f) {
      ASSERT_NEAR(ctx_->demoTime, ctx_->music->GetPosition(), 1e-3f) << "frame " << frame;
    }
  }
  EXPECT_TRUE(shell.quitRequested) << "demo time " << ctx_->demoTime;
  EXPECT_LE(frame, 7);
}

}  // namespace

namespace {

TEST_F(DemoContextTest, FrameRateIsTheFramesDrawnInTheLastSecond) {
  Start(0.0f);
  os::SteppedClock clock(100);
  os::SetClock(&clock);
  // Full screen at 5:4: the picture band is not the whole back buffer.
  RecordingRenderer rec{1280, 1024, 16.0f / 9.0f, false};
  gfx::RecordingDevice& dev = rec.device;
  int setups = 0;
  std::vector<int> shown;
  for (int k = 0; k <= 20; ++k) {  // draws at 0, 100, ..., 2000 ms
    // Whatever the frame before left in force, the render pass starts (its first clear)
    // from the renderer's default states, in the picture band.
    dev.SetRenderState(gfx::RenderState::CullMode, static_cast<uint32_t>(gfx::Cull::CW));
    dev.SetViewport({0, 0, 16, 16, 0.0f, 1.0f});
    dev.ClearCalls();
    ctx_->Draw();
    const std::vector<StatesAtDraw> atClear = DrawStates(dev.Calls(), "Clear");
    if (!atClear.empty() && atClear[0].State("CullMode") == static_cast<uint32_t>(gfx::Cull::None) &&
        dev.GetViewport() == rec.r.PictureBand())
      ++setups;
    shown.push_back(ctx_->ShownFrameRate());
    clock.Step();
  }
  os::SetClock(nullptr);
  EXPECT_EQ(setups, 21) << "every Draw starts with the renderer's default states";
  EXPECT_EQ(shown[9], 0) << "nothing is shown before a full second has passed";
  EXPECT_EQ(shown[10], 11) << "the draws at 0..1000 ms, the one that closes the second included";
  EXPECT_EQ(shown[19], 11);
  EXPECT_EQ(shown[20], 10) << "the draws at 1100..2000 ms";
}

}  // namespace
