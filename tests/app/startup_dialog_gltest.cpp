// The real start-up dialog window on SDL's offscreen driver, driven by SDL mouse events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/shell.h"
#include "app/startup_dialog.h"
#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "platform/os/display_modes.h"
#include "platform/os/window.h"

namespace {

// Queues one left-button press or release. The state is derived from the type so the two fields
// agree, and coordinates are cut to whole pixels. SDL_PushEvent only queues; the event takes
// effect when the dialog's loop reads the queue.
void PushButton(uint32_t window, Uint32 type, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = static_cast<int>(x);
  e.button.y = static_cast<int>(y);
  SDL_PushEvent(&e);
}

// The motion goes first so the pointer is already at the centre of the control when the press
// arrives. All three events are queued within one frame callback.
void Click(uint32_t window, const ui::Rect& r) {
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.windowID = window;
  m.motion.x = static_cast<int>(r.CenterX());
  m.motion.y = static_cast<int>(r.CenterY());
  SDL_PushEvent(&m);
  PushButton(window, SDL_MOUSEBUTTONDOWN, r.CenterX(), r.CenterY());
  PushButton(window, SDL_MOUSEBUTTONUP, r.CenterX(), r.CenterY());
}

// A scripted viewer: each step waits for the control it needs to be on screen, acts, and
// lets a few frames pass so the dialog sees the press and the release.
struct Viewer {
  // A step returns true once it has acted; false means it is tried again on the next frame.
  std::vector<std::function<bool(const ui::ChooserFrame&)>> steps;
  size_t next = 0;
  // The earliest frame at which the next step may run.
  int waitUntil = 0;
  int frames = 0;
  void operator()(const ui::ChooserFrame& f) {
    frames = f.frame;
    // The frame limit turns a control that does not appear into a reported failure. A fatal
    // assertion needs a function returning void, which is why the steps return bool but this
    // operator does not.
    ASSERT_LT(f.frame, 2000) << "the dialog did not end";
    if (f.frame < waitUntil || next >= steps.size()) return;
    if (steps[next](f)) {
      ++next;
      // A step that acts in frame 10 holds the next one back until frame 14.
      waitUntil = f.frame + 4;
    }
  }
  // Clicks the control named `id` once it is drawn.
  void ClickOn(std::string id) {
    // The id is captured by value because the step runs long after ClickOn has returned.
    steps.push_back([id](const ui::ChooserFrame& f) {
      auto it = f.rects.find(id);
      if (it == f.rects.end()) return false;
      Click(f.windowId, it->second);
      return true;
    });
  }
};

class StartupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, though TearDown still runs.
    ASSERT_TRUE(os::InitVideo(true));
    // The settings are one global shared by the tests, so they are reset on both sides of each
    // test.
    ResetShellFlags();
  }
  void TearDown() override { ResetShellFlags(); }
};

TEST_F(StartupDialogTest, FullscreenAResolutionAndBeginEditTheSettings) {
  // SDL's offscreen display has no real modes; these stand for a monitor's.
  std::vector<os::DisplayMode> modes = {{1920, 1080, 32, 60}, {1920, 1080, 32, 50}, {1280, 720, 16, 60},
                                        {1280, 720, 32, 60},  {800, 600, 32, 60}};
  StartupDialogModel probe(shell, modes);
  // Five modes give three entries: the two 1920x1080 rates merge and the 16-bit 1280x720 is
  // dropped. That puts 800x600 at index 2, the entry clicked below.
  ASSERT_EQ(probe.Resolutions().size(), 3u);
  const std::string chosen = "800x600";
  // The starting size and fullScreen differ from the expected results, so the checks cannot pass
  // unless the dialog writes the settings.
  shell.windowWidth = 640;
  shell.windowHeight = 480;
  shell.fullScreen = false;

  Viewer viewer;
  viewer.ClickOn("Fullscreen");
  viewer.ClickOn("resolution");
  // This waits until the click before it has opened the list and the entry has a rectangle.
  viewer.ClickOn("resolution:2");
  viewer.ClickOn("Begin");
  ui::ChooserOptions options;
  // std::ref keeps the dialog working on this viewer. A copy would advance its own counter and
  // leave viewer.next at 0 for the check below.
  options.onFrame = std::ref(viewer);
  std::filesystem::path shot = std::filesystem::current_path() / "startup_dialog.png";
  options.screenshotPath = shot.string();
  options.screenshotFrame = 3;
  EXPECT_EQ(RunStartupDialog(shell, options, nullptr, 0, &modes), 1);
  EXPECT_EQ(viewer.next, viewer.steps.size());
  EXPECT_TRUE(shell.fullScreen);
  EXPECT_EQ(std::to_string(shell.windowWidth) + "x" + std::to_string(shell.windowHeight), chosen);

  // The screenshot shows the picture (bright title letters on a dark sky) and the buttons.
  std::vector<uint8_t> png;
  {
    FILE* f = std::fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // An int, not a char, so that a 0xFF byte in the PNG stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) png.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  image::Image img;
  ASSERT_TRUE(image::Decode(png.data(), png.size(), &img));
  EXPECT_EQ(img.width, ui::kChooserWidth);
  EXPECT_EQ(img.height, ui::kChooserHeight);
  // Rows are stored one after another with four bytes per pixel in blue, green, red, alpha order,
  // so index 2 in the checks below is red.
  auto at = [&](int x, int y) { return img.bgra.data() + (static_cast<size_t>(y) * img.width + x) * 4; };
  EXPECT_GT(at(112, 50)[2], 150) << "the title letters of the picture";
  EXPECT_LT(at(10, 10)[2], 60) << "the dark sky of the picture";
}

TEST_F(StartupDialogTest, EnterBeginsAndEscapeDoesNothing) {
  int frames = 0;
  ui::ChooserOptions options;
  options.onFrame = [&](const ui::ChooserFrame& f) {
    frames = f.frame;
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.windowID = f.windowId;
    // Frame 1 sends Escape and frame 6 sends Return. Reaching frame 6 therefore shows that the
    // dialog outlived Escape, and the result 1 comes from Return.
    k.key.keysym.sym = f.frame < 5 ? SDLK_ESCAPE : SDLK_RETURN;
    if (f.frame == 1 || f.frame == 6) SDL_PushEvent(&k);
  };
  EXPECT_EQ(RunStartupDialog(shell, options), 1);
  EXPECT_GE(frames, 6) << "Escape must not have ended the dialog";
}

TEST_F(StartupDialogTest, ClosingTheWindowIsEnd) {
  ui::ChooserOptions options;
  options.onFrame = [](const ui::ChooserFrame& f) {
    if (f.frame != 2) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = f.windowId;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  };
  // Closing returns 0, as the End button does, and must leave the configured width as it was.
  int w = shell.windowWidth;
  EXPECT_EQ(RunStartupDialog(shell, options), 0);
  EXPECT_EQ(shell.windowWidth, w);
}

TEST_F(StartupDialogTest, AnUnreadablePictureLeavesItOut) {
  // Five bytes that are no image. The dialog must still open and draw its End button, or the
  // viewer's click would never happen.
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  Viewer viewer;
  viewer.ClickOn("End");
  ui::ChooserOptions options;
  options.onFrame = std::ref(viewer);
  EXPECT_EQ(RunStartupDialog(shell, options, junk, sizeof junk), 0);
}

TEST_F(StartupDialogTest, ClosingTheDialogEndsThePlayerBeforeAnyWindow) {
  // The threadsafe style starts the test binary afresh for the child, so it does not inherit
  // threads that earlier tests may have left running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    // The process id keeps parallel runs apart. Only the child changes its working directory, so
    // the parent's stays as it was.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("dialog_end_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    FILE* f = std::fopen("config.xml", "w");
    std::fputs("<config><dialog>1</dialog></config>", f);
    std::fclose(f);
    ShellHooks hooks;
    hooks.runDialog = [] {
      ui::ChooserOptions options;
      options.onFrame = [](const ui::ChooserFrame& fr) {
        if (fr.frame != 1) return;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
      };
      return RunStartupDialog(shell, options) != 0;
    };
    hooks.createWindow = [] {
      // Code 7 would show that a window was asked for, and code 9 below that RunShell returned.
      // Only an exit with 0 from inside RunShell passes. The return after _Exit just gives the
      // lambda its bool type.
      std::_Exit(7);
      return true;
    };
    PlayerOptions options;
    RunShell(options, hooks);
    std::_Exit(9);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
