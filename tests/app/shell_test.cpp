// The shell: command line, configuration keys, start-up order and frame loop.
#include "animation/sync_device.h"
#include "app/shell.h"
#include "app/startup_dialog.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/context_data.h"
#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "layout/config_store.h"
#include "platform/os/clock.h"
#include "platform/os/input.h"
#include "platform/os/window.h"
#include "support/scratch_dir.h"
#include "support/sdl_keys.h"

namespace {

// Scripted window messages and keys, one entry per PumpMessages call.
class ScriptedInput : public os::InputBackend {
 public:
  // Pumps count from 1 and the comparison is at-least, so quitAtPump = 3 answers false twice and
  // then true on the third and later calls. A negative value never quits.
  bool PumpMessages() override {
    ++pumps;
    if (log) log->push_back("pump");
    return quitAtPump >= 0 && pumps >= quitAtPump;
  }
  bool HasFocus() override {
    if (log) log->push_back("focus");
    return focus;
  }
  // Only the Escape query is logged, so a poll of many keys does not flood the log. A key in
  // `down` reads as held on each query until the test changes the set.
  bool AsyncKeyState(int vk) override {
    if (log && vk == os::VK_ESCAPE) log->push_back("escape");
    return down.count(vk) > 0;
  }

  // Borrowed, and null means no logging. Giving the same vector to the input, the clock and the
  // context interleaves their calls in one sequence that can be compared whole.
  std::vector<std::string>* log = nullptr;  // order of the platform calls
  int pumps = 0;
  int quitAtPump = -1;
  bool focus = true;
  std::set<int> down;
};

// Polls the keys, counts its updates and notes the stamps of every frame it draws.
class CountingContext : public ContextData {
 public:
  int OnDeviceReset() override { return 0; }
  int OnDeviceLost() override { return 0; }
  // With pollKeys off, an "escape" entry in the log can only come from the shell's own check.
  void BeginFrame() override {
    if (log) log->push_back("ctx.BeginFrame");
    if (pollKeys) PollKeys();
  }
  bool Update() override {
    if (log) log->push_back("ctx.Update");
    ++updates;
    return draw;
  }
  // The stamps are saved before the callback runs, so nothing onDraw changes affects the recorded
  // values. The vectors grow per drawn frame, whereas `updates` also counts frames that drew
  // nothing.
  void Draw() override {
    if (log) log->push_back("ctx.Draw");
    deltas.push_back(frameDelta);
    clocks.push_back(frameClock);
    if (onDraw) onDraw(*this);
  }
  int updates = 0;
  bool draw = true;      // Update's answer
  bool pollKeys = true;  // BeginFrame polls the keys
  std::vector<std::string>* log = nullptr;
  std::function<void(CountingContext&)> onDraw;
  std::vector<float> deltas, clocks;
};

// Takes the frame loop down its paused path while keeping the inherited counting and stamping.
class PausedContext : public CountingContext {
 public:
  bool IsPaused() const override { return true; }
};

// A real-time-like clock whose sleeps are recorded and move time at once.
class RecordingClock : public os::Clock {
 public:
  uint32_t Milliseconds() override { return now; }
  // Moves time by exactly the requested amount without waiting, so a sleep of 100 shows up as a
  // frame delta of 0.1 s.
  void Sleep(uint32_t ms) override {
    if (log) log->push_back("sleep " + std::to_string(ms));
    now += ms;
  }
  // Only Sleep advances this, so any time that passes between two frames was slept by the code
  // under test.
  uint32_t now = 5000;
  std::vector<std::string>* log = nullptr;
};

// The shell works on globals: flags, loaded-file list, input backend, clock, language,
// configuration and current directory. The fixture resets what a test may have touched, so tests
// do not depend on the order they run in.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellFlags();
    ResetLoadedFiles();
    os::SetInputBackend(&input_);
    dir_ = FreshTestDir("dp_shell");
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The current directory is restored first because the scratch directory about to be deleted is
  // the current one. The input backend points at a member of this fixture and the clocks are
  // locals of the tests, so both pointers have to be dropped here.
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(dir_);
    os::SetInputBackend(nullptr);
    os::SetClock(nullptr);
    ResetShellFlags();
    ResetLoadedFiles();
    languageCode = "EN";
    configStore.ReadConfig("", "/nonexistent/config.xml");
  }
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it. The relative path lands in the scratch directory only because SetUp made
  // that the current one.
  void WriteConfig(const std::string& body) {
    std::ofstream("config.xml") << "<config>" << body << "</config>";
  }
  void ReadConfig(const std::string& body) {
    WriteConfig(body);
    configStore.ReadConfig("", "config.xml");
  }
  // The shell's list owns the context, and the returned pointer is a plain view of it. It is valid
  // only while the context stays in the list; the loop can drop one whose `alive` is false.
  CountingContext* AddContext() {
    auto c = std::make_unique<CountingContext>();
    CountingContext* raw = c.get();
    shell.contexts.push_back(std::move(c));
    return raw;
  }

  ScriptedInput input_;
  // Starts with no hook set. Each test fills in just the ones it observes, so the shell has to
  // cope with the rest being empty.
  ShellHooks hooks_;
  PlayerOptions options_;
  std::filesystem::path dir_, oldCwd_;
};

TEST(CommandLineTest, SwitchesAndCuts) {
  CommandLineSettings s = ParseCommandLine("x -lang:FI -config:other.xml -auto");
  EXPECT_EQ(s.languageCode, "FI");
  EXPECT_EQ(s.configPath, "other.xml");
  EXPECT_TRUE(s.autoMode);

  s = ParseCommandLine("");
  EXPECT_EQ(s.languageCode, "EN");
  EXPECT_EQ(s.configPath, "config.xml");
  EXPECT_FALSE(s.autoMode);

  // Like "%s": blanks before the word are skipped; a switch without a word
  // keeps the default instead of an empty name.
  s = ParseCommandLine("-lang: DE -config:");
  // DE is found after the blank, while -config: is the last thing on the line and has no word, so
  // the default path stays.
  EXPECT_EQ(s.languageCode, "DE");
  EXPECT_EQ(s.configPath, "config.xml");
  s = ParseCommandLine("x -lang:");
  EXPECT_EQ(s.languageCode, "EN");

  // Substrings anywhere count; words are cut to 7 and 511 characters.
  std::string longName(600, 'c');
  // The language word runs on through the slash and is cut to ABCDEFG, yet the -config: inside
  // that same word is still found. The 600 letters are cut to 511, and -autox counts because it
  // contains -auto.
  s = ParseCommandLine("--x-lang:ABCDEFGHIJ/-config:" + longName + " tail-autox");
  EXPECT_EQ(s.languageCode, "ABCDEFG");
  EXPECT_EQ(s.configPath, std::string(511, 'c'));
  EXPECT_TRUE(s.autoMode);
}

TEST(PlayerArgsTest, OptionsAndCommandLine) {
  const char* argv[] = {"demoplayer", "--headless", "--frames", "12", "-lang:FI", "--step",
                        "20", "-v", "--screenshot", "2.5:shot.png", "-auto"};
  // The count of 11 includes the program name and the separate values 12, 20 and 2.5:shot.png.
  PlayerOptions o = ParsePlayerArgs(11, const_cast<char**>(argv));
  EXPECT_TRUE(o.error.empty()) << o.error;
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.stepMs, 20);
  ASSERT_EQ(o.screenshots.size(), 1u);
  // The screenshot argument is split at its colon: seconds before it, file name after it.
  EXPECT_FLOAT_EQ(o.screenshots[0].time, 2.5f);
  EXPECT_EQ(o.screenshots[0].file, "shot.png");
  // Switches meant for the shell's own parser are not errors here. They are passed on in their
  // original order, joined by one blank, while -v is consumed as a player option.
  EXPECT_EQ(o.commandLine, "-lang:FI -auto");
  EXPECT_FALSE(o.quiet);
  EXPECT_FALSE(o.help);

  for (std::vector<const char*> args : {std::vector<const char*>{"p", "--help"}, {"p", "-h", "-config:x.xml"}}) {
    o = ParsePlayerArgs(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    EXPECT_TRUE(o.help) << args[1];
    EXPECT_TRUE(o.error.empty()) << o.error;
  }
  const char* version[] = {"p", "--version"};
  o = ParsePlayerArgs(2, const_cast<char**>(version));
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
  EXPECT_TRUE(o.error.empty()) << o.error;
  const char* quiet[] = {"p", "--quiet", "--headless"};
  o = ParsePlayerArgs(3, const_cast<char**>(quiet));
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.commandLine, "");

  // In turn: a missing value, a value that is not a number, a step of zero, a screenshot without
  // its time, and an unknown option. Each has to be reported through the error text.
  for (std::vector<const char*> bad : {std::vector<const char*>{"p", "--frames"},
                                       {"p", "--frames", "x"},
                                       {"p", "--step", "0"},
                                       {"p", "--screenshot", "shot.png"},
                                       {"p", "--bogus"}}) {
    o = ParsePlayerArgs(static_cast<int>(bad.size()), const_cast<char**>(bad.data()));
    EXPECT_FALSE(o.error.empty()) << bad.back();
  }
}

TEST_F(ShellTest, ShellKeys) {
  // Each row holds a config body and the state expected after it. Fullscreen is on only for 1,
  // while the dialog is off for 0 and 0.9 but on for 2. Audio and volume are separate columns
  // because a volume of "loud" leaves audio on at volume 0.
  struct Case {
    std::string body;
    int width, height;
    bool full, dialog, audio, sync, fileList;
    float volume;
  } cases[] = {
      {"", 640, 480, false, true, true, false, false, 1.0f},
      {"<windowres>1280,720</windowres>", 1280, 720, false, true, true, false, false, 1.0f},
      {"<windowres>1280</windowres>", 640, 480, false, true, true, false, false, 1.0f},
      {"<windowres>1,2,3</windowres>", 640, 480, false, true, true, false, false, 1.0f},
      {"<fullscreen>1</fullscreen>", 640, 480, true, true, true, false, false, 1.0f},
      {"<fullscreen>2</fullscreen>", 640, 480, false, true, true, false, false, 1.0f},
      {"<fullscreen>0.5</fullscreen>", 640, 480, false, true, true, false, false, 1.0f},
      {"<dialog>0</dialog>", 640, 480, false, false, true, false, false, 1.0f},
      {"<dialog>0.9</dialog>", 640, 480, false, false, true, false, false, 1.0f},
      {"<dialog>2</dialog>", 640, 480, false, true, true, false, false, 1.0f},
      {"<music_volume>0.5</music_volume>", 640, 480, false, true, false, false, false, 0.0f},
      {"<music_volume>1</music_volume>", 640, 480, false, true, true, false, false, 1.0f},
      {"<music_volume>1.5</music_volume>", 640, 480, false, true, true, false, false, 1.5f},
      {"<music_volume>loud</music_volume>", 640, 480, false, true, true, false, false, 0.0f},
      // Numbers a plain int cast cannot take are clamped, never undefined.
      {"<windowres>1e30,-1e30</windowres><fullscreen>nan</fullscreen>", 2147483647, -2147483647 - 1,
       false, true, true, false, false, 1.0f},
      {"<music_volume>inf</music_volume><dialog>-inf</dialog>", 640, 480, false, true, true, false,
       false, std::numeric_limits<float>::infinity()},
      {"<sync_editor>1</sync_editor><make_loaded_filelist>1</make_loaded_filelist>", 640, 480, false,
       true, true, true, true, 1.0f},
  };
  for (const Case& c : cases) {
    // Without this, a row that names no key would inherit the size or flags set by the row before
    // it.
    ResetShellFlags();
    ReadConfig(c.body);
    StartupSettings st = ReadShellKeys();
    // The volume column is the value after this second step. For 0.5 the row expects audio off and
    // a final volume of 0, not 0.5.
    FinishMusicVolume();
    EXPECT_EQ(shell.windowWidth, c.width) << c.body;
    EXPECT_EQ(shell.windowHeight, c.height) << c.body;
    EXPECT_EQ(shell.fullScreen, c.full) << c.body;
    EXPECT_EQ(st.showDialog, c.dialog) << c.body;
    EXPECT_EQ(shell.audioEnabled, c.audio) << c.body;
    EXPECT_EQ(shell.syncEditorMode, c.sync) << c.body;
    EXPECT_EQ(st.writeFileList, c.fileList) << c.body;
    // Exact comparison is needed for the infinite volume: a tolerance check would subtract
    // infinity from infinity and get NaN.
    EXPECT_EQ(shell.musicVolume, c.volume) << c.body;
  }
}

// A width of 1280 gives 1280 * 9 / 16 = 720, replacing the configured 1024. In full screen the
// height is left as it is.
TEST_F(ShellTest, WindowedSizeIsForcedTo16By9) {
  shell.windowWidth = 1280;
  shell.windowHeight = 1024;
  ApplyWindowAspect();
  EXPECT_EQ(shell.windowHeight, 720);
  shell.fullScreen = true;
  shell.windowHeight = 1024;
  ApplyWindowAspect();
  EXPECT_EQ(shell.windowHeight, 1024);
}

TEST_F(ShellTest, EscapeEndsTheLoopOnlyWithFocus) {
  CountingContext* ctx = AddContext();
  input_.down = {os::VK_ESCAPE};
  input_.focus = false;
  options_.frames = 5;
  // The return value is the number of frames run. Escape is held throughout, so reaching all 5
  // shows that the key is ignored without focus.
  EXPECT_EQ(RunFrameLoop(options_, hooks_), 5);
  EXPECT_EQ(ctx->updates, 5);
  EXPECT_EQ(ctx->keyHeld[os::VK_ESCAPE], 0) << "without focus the keys are not polled";

  input_.focus = true;
  // The frame that notices Escape is finished and counted, hence 1 and not 0.
  EXPECT_EQ(RunFrameLoop(options_, hooks_), 1);
  EXPECT_EQ(ctx->keyHeld[os::VK_ESCAPE], 1);
}

// The SDL keyboard with the focus taken as given (no window of the offscreen driver gets it).
TEST_F(ShellTest, KeysTappedBetweenTwoFramesCountOnce) {
  // Press and release both arrive before the frame's pump: the context's poll of every key
  // and the shell's own look at Escape must both see the tap.
  ASSERT_TRUE(os::InitVideo(true));
  FocusedSdlInput sdl;
  os::SetInputBackend(&sdl);
  // Pumps once ahead of the loop, so events already queued are not mistaken for taps in the first
  // frame.
  os::PumpMessages();
  CountingContext* ctx = AddContext();
  std::vector<int> f2;
  int frame = 0;
  // Events pushed while frame n draws wait for the pump of frame n + 1. F2 pushed in frame 1 is
  // therefore held in frame 2 only, and Escape pushed in frame 3 ends the loop after frame 4,
  // which still draws and adds the fourth entry.
  ctx->onDraw = [&](CountingContext& c) {
    f2.push_back(c.keyHeld[os::VK_F2]);
    // Taps between frames: F2 before the second frame, Escape before the fourth.
    if (++frame == 1) {
      PushSdlKey(SDLK_F2, true);
      PushSdlKey(SDLK_F2, false);
    }
    if (frame == 3) {
      PushSdlKey(SDLK_ESCAPE, true);
      PushSdlKey(SDLK_ESCAPE, false);
    }
  };
  options_.frames = 10;
  EXPECT_EQ(RunFrameLoop(options_, hooks_), 4) << "the tap of Escape ends the loop";
  EXPECT_EQ(f2, (std::vector<int>{0, 1, 0, 0})) << "F2 pressed once, in one frame";
  EXPECT_EQ(ctx->keyHeld[os::VK_ESCAPE], 1);
  // The SDL backend is a local that dies before TearDown runs, so the fixture's backend goes back
  // in while it still exists.
  os::SetInputBackend(&input_);
}

TEST_F(ShellTest, FrameStepsRunInOrderAndPausedFramesSleep) {
  std::vector<std::string> log;
  RecordingClock clock;
  clock.log = &log;
  input_.log = &log;
  os::SetClock(&clock);
  // Built by hand because AddContext can only make a plain CountingContext. The raw pointer is
  // taken before ownership moves to the shell.
  auto paused = std::make_unique<PausedContext>();
  PausedContext* ctx = paused.get();
  shell.contexts.push_back(std::move(paused));
  languageCode = "FI";
  ctx->pollKeys = false;  // the shell's own calls alone
  // The language starts as FI and is left as DE by each draw, yet both frames must log "render
  // EN". That proves the loop sets it back before every frame, not just once at the start.
  ctx->onDraw = [&](CountingContext&) {
    log.push_back("render " + languageCode);
    languageCode = "DE";  // a lookup made during the frame must not outlive it
  };
  options_.frames = 2;
  EXPECT_EQ(RunFrameLoop(options_, hooks_), 2);
  // One paused frame in order: the focus query, the pause's sleep, the message pump, the drawing,
  // and the Escape check last.
  std::vector<std::string> frame = {"focus", "sleep 100", "pump", "render EN", "escape"};
  std::vector<std::string> expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(log, expected);
  // The sleep belongs to the frame it delays.
  ASSERT_EQ(ctx->deltas.size(), 2u);
  EXPECT_FLOAT_EQ(ctx->deltas[0], 0.1f);
  EXPECT_FLOAT_EQ(ctx->deltas[1], 0.1f);
}

// The device's start and end of a frame bracket the context's own steps; a device that
// cannot draw (lost, not yet reset) skips the frame, and a frame with nothing to draw is
// still presented.
TEST_F(ShellTest, OneFrameIsTheDeviceAroundTheContextsSteps) {
  struct Case {
    bool deviceReady, draw;
    std::vector<std::string> steps;
  } cases[] = {
      {true, true, {"device.begin", "ctx.BeginFrame", "ctx.Update", "ctx.Draw", "device.end"}},
      {true, false, {"device.begin", "ctx.BeginFrame", "ctx.Update", "device.end"}},
      {false, true, {"device.begin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "device ready " << c.deviceReady << ", draw " << c.draw);
    std::vector<std::string> log;
    CountingContext ctx;
    ctx.log = &log;
    ctx.draw = c.draw;
    ShellHooks hooks;
    // The returned flag decides whether the frame goes on. When it is false, neither the context's
    // steps nor the end hook may run, so the log stops at "device.begin".
    hooks.beginFrame = [&](ContextData& context) {
      EXPECT_EQ(&context, &ctx);
      log.push_back("device.begin");
      return c.deviceReady;
    };
    hooks.endFrame = [&] { log.push_back("device.end"); };
    // Calls the single-frame step directly, so no pump, clock or context list is involved and the
    // log holds only the hooks and the context.
    RunFrame(ctx, hooks);
    EXPECT_EQ(log, c.steps);
  }
  // Without a device the context's steps still run: the demo keeps time.
  std::vector<std::string> log;
  CountingContext ctx;
  ctx.log = &log;
  ShellHooks none;
  RunFrame(ctx, none);
  EXPECT_EQ(log, (std::vector<std::string>{"ctx.BeginFrame", "ctx.Update", "ctx.Draw"}));
}

TEST_F(ShellTest, QuitMessageEndsTheLoop) {
  AddContext();
  input_.quitAtPump = 3;
  options_.frames = 10;
  // The quit arrives with the third pump and that frame is still counted, so the result is 3 and
  // not 2.
  EXPECT_EQ(RunFrameLoop(options_, hooks_), 3);
  EXPECT_TRUE(shell.quitRequested);
}

TEST_F(ShellTest, StampsTheFirstContextAcrossClockWrapAround) {
  // The start value is 256 ms short of the 32-bit wrap, so the third step of 100 ms passes zero. A
  // difference not taken modulo 2^32 would give one huge or negative delta.
  os::SteppedClock clock(100, 0xFFFFFF00u);  // wraps during the run
  os::SetClock(&clock);
  CountingContext* first = AddContext();
  CountingContext* second = AddContext();
  options_.frames = 6;
  RunFrameLoop(options_, hooks_);
  ASSERT_EQ(first->deltas.size(), 6u);
  for (float d : first->deltas) EXPECT_NEAR(d, 0.1f, 1e-6f);
  EXPECT_NEAR(first->firstStamp, 0.1f, 1e-6f);
  // The frame clock runs from the first frame's stamp: the sixth frame is at 0.6 s, less the first
  // stamp of 0.1 s, which gives 0.5 s.
  EXPECT_NEAR(first->clocks.back(), 0.5f, 1e-5f);
  EXPECT_EQ(first->width, shell.windowWidth);
  EXPECT_FALSE(second->frameStamped) << "only the first context is stamped";
}

TEST_F(ShellTest, FinishedContextsAreRemovedButTheListKeepsItsSize) {
  AddContext();
  CountingContext* dead = AddContext();
  dead->alive = false;
  int lost = 0;
  // The hook runs while the context still exists, so comparing its address is valid. One call over
  // three frames shows that removal happens once.
  hooks_.onLostDevice = [&](ContextData& c) {
    EXPECT_EQ(&c, dead);
    ++lost;
  };
  options_.frames = 3;
  RunFrameLoop(options_, hooks_);
  EXPECT_EQ(lost, 1);
  ASSERT_EQ(shell.contexts.size(), 2u);
  // The slot is emptied but not erased, so code that walks the list must accept null entries, and
  // the indexes of the other contexts do not shift.
  EXPECT_EQ(shell.contexts[1], nullptr);
  EXPECT_NE(shell.contexts[0], nullptr);
}

TEST_F(ShellTest, StartUpOrderAndPreload) {
  // The height of 1024 is deliberately not 16:9; the window hook has to see 1280x720, so the
  // aspect is corrected before the window is made.
  WriteConfig("<windowres>1280,1024</windowres><loading_texture>load.png</loading_texture>"
              "<make_loaded_filelist>1</make_loaded_filelist>");
  // Serves first as the preload list and later as the output. Of these four names only x/ship.x
  // and img/a.png reach a preload hook; fx/ship.xml and x/plane.x are passed over.
  std::ofstream("datafiles.txt") << "x/ship.x\nfx/ship.xml\nx/plane.x\nimg/a.png\n";
  std::vector<std::string> calls;
  hooks_.createWindow = [&] {
    calls.push_back("window " + std::to_string(shell.windowWidth) + "x" +
                    std::to_string(shell.windowHeight));
    return true;
  };
  hooks_.createRenderer = [&] { calls.push_back("renderer"); };
  hooks_.showLoadingScreen = [&](const std::string& t) { calls.push_back("loading " + t); };
  // Registers the mesh as loaded, which the texture hook does not do. That is why x/ship.x appears
  // in the rewritten list and img/a.png does not.
  hooks_.preloadMesh = [&](const std::string& n) {
    calls.push_back("mesh " + n);
    RegisterLoadedFile(n, kLoadedMesh);
  };
  hooks_.preloadTexture = [&](const std::string& n) { calls.push_back("texture " + n); };
  hooks_.present = [&] { calls.push_back("present"); };
  hooks_.createDemoContext = [&]() -> std::unique_ptr<ContextData> {
    calls.push_back("context");
    return std::make_unique<CountingContext>();
  };
  hooks_.startMusic = [&](ContextData&) { calls.push_back("music"); };
  hooks_.destroyWindow = [&] { calls.push_back("destroy window"); };
  hooks_.destroyRenderer = [&] { calls.push_back("destroy renderer"); };
  options_.frames = 2;
  EXPECT_EQ(RunShell(options_, hooks_), 0);
  // A present follows each preloaded file, the context is made only after preloading, and music
  // starts once the context exists. At shutdown the window goes before the renderer.
  std::vector<std::string> expected = {"window 1280x720", "renderer", "loading load.png", "mesh x/ship.x",
                                       "present", "texture img/a.png", "present", "context", "music",
                                       "destroy window", "destroy renderer"};
  EXPECT_EQ(calls, expected);
  std::ifstream list("datafiles.txt");
  std::string all((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "config.xml\nx/ship.x\n");
}

TEST_F(ShellTest, EndInTheDialogLeavesBeforeAnyWindow) {
  // This style runs the death test in a freshly started copy of the test program, so the child
  // does not depend on threads a plain fork would leave behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteConfig("<dialog>2</dialog>");
  hooks_.runDialog = [] { return false; };
  // Opening a window would end the child with code 7 and fail the test. The unreachable return
  // only gives the lambda its bool result type.
  hooks_.createWindow = [] {
    std::_Exit(7);
    return true;
  };
  // The process itself has to exit with 0; a normal return from RunShell would fail this check
  // too.
  EXPECT_EXIT(RunShell(options_, hooks_), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellTest, AudioSwitchedOffInTheDialogSilencesTheMusic) {
  // The music still plays and keeps time at volume 0 (the music player's own tests show
  // that); what the dialog decides is the volume it gets.
  WriteConfig("<dialog>1</dialog><music_volume>1.5</music_volume>");
  hooks_.runDialog = [] {
    // The model is a temporary, but it works on the global shell, so the toggle outlives it. Audio
    // is on beforehand because the configured volume is 1.5.
    StartupDialogModel(shell, {}).ToggleAudio();
    return true;
  };
  options_.frames = 1;
  hooks_.createDemoContext = [] { return std::make_unique<CountingContext>(); };
  EXPECT_EQ(RunShell(options_, hooks_), 0);
  EXPECT_FALSE(shell.audioEnabled);
  EXPECT_EQ(shell.musicVolume, 0.0f);
}

TEST_F(ShellTest, QuitDuringPreloadSkipsTheLoopButShutsDown) {
  WriteConfig("<dialog>0</dialog>");
  std::ofstream("datafiles.txt") << "a.x\nb.x\n";
  // The first pump of the run already reports quit, and it comes during the preload of the two
  // listed meshes, before the frame loop.
  input_.quitAtPump = 1;
  int frames = 0, destroyed = 0;
  hooks_.createDemoContext = [] { return std::make_unique<CountingContext>(); };
  hooks_.afterFrame = [&] { ++frames; };
  hooks_.destroyRenderer = [&] { ++destroyed; };
  options_.frames = 5;
  EXPECT_EQ(RunShell(options_, hooks_), 0);
  EXPECT_TRUE(shell.quitRequested);
  // Five frames were allowed, so zero shows the loop was never entered, while the renderer is
  // still torn down exactly once.
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace

TEST_F(ShellTest, TheShellOwnsTheSyncDeviceItCreates) {
  WriteConfig("");
  options_.frames = 1;
  SyncDevice* during = nullptr;
  // Samples the global at the moment the context is created. Both runs below use this hook, so
  // `during` is overwritten by the second one.
  hooks_.createDemoContext = [&] {
    during = syncDevice;
    return std::make_unique<CountingContext>();
  };
  // A device left installed by earlier code would turn the first run into the caller-owned case,
  // so the test stops here if there is one.
  ASSERT_EQ(syncDevice, nullptr);
  EXPECT_EQ(RunShell(options_, hooks_), 0);
  EXPECT_NE(during, nullptr) << "the device exists before the contexts read tracks";
  EXPECT_EQ(syncDevice, nullptr) << "and is gone after shutdown";

  // A device the caller installed stays the caller's.
  SyncDevice own("sync");
  syncDevice = &own;
  EXPECT_EQ(RunShell(options_, hooks_), 0);
  EXPECT_EQ(during, &own);
  EXPECT_EQ(syncDevice, &own);
  // The installed device is a local of this test, so the global has to be cleared before it goes
  // out of scope.
  syncDevice = nullptr;
}
