// The start-up dialog's rules, without a window.
#include "app/startup_dialog.h"

#include <gtest/gtest.h>

#include "core/shell_flags.h"

namespace {

using Modes = std::vector<os::DisplayMode>;

// The models edit the global settings, so these are put back after each test.
class StartupDialogModelTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetShellFlags(); }
  // A reference to the global, so what a model writes through it can be read back here.
  ShellFlags& s = shell;
};

TEST_F(StartupDialogModelTest, ListsEach32BitSizeOnceInDisplayOrder) {
  Modes modes = {{1920, 1080, 32, 60}, {1920, 1080, 32, 50}, {1280, 720, 16, 60},
                 {1280, 720, 32, 60},  {800, 600, 32, 75},   {800, 600, 32, 60},
                 {640, 480, 16, 60}};
  StartupDialogModel m(s, modes);
  // The first size seen fixes the position. Repeated refresh rates add nothing, and 640x480 is
  // missing because it is offered only at 16 bits.
  EXPECT_EQ(m.Resolutions(), (std::vector<std::string>{"1920x1080", "1280x720", "800x600"}));
}

TEST_F(StartupDialogModelTest, SelectsTheConfiguredSizeOnlyWhenOffered) {
  Modes modes = {{1024, 768, 32, 60}, {800, 600, 32, 60}};
  s.windowWidth = 800;
  s.windowHeight = 600;
  // The index is zero-based into Resolutions(), so the second mode gives 1.
  EXPECT_EQ(StartupDialogModel(s, modes).SelectedResolution(), 1);
  s.windowWidth = 1280;
  s.windowHeight = 720;
  // A size that is not offered selects nothing; no nearest entry is taken in its place.
  EXPECT_EQ(StartupDialogModel(s, modes).SelectedResolution(), -1);
  // No modes at all: an empty list and nothing selected.
  StartupDialogModel none(s, {});
  EXPECT_TRUE(none.Resolutions().empty());
  EXPECT_EQ(none.SelectedResolution(), -1);
}

TEST_F(StartupDialogModelTest, AspectThresholdsPickTheirEntry) {
  // The choice goes by thresholds, not by the nearest ratio: 1.7 is closer to 16:9 (1.78) than to
  // 16:10 (1.6), yet it selects 16:10. Likewise 1.5 selects 4:3 although 1.6 is closer.
  struct Case {
    float desktop;
    const char* expected;
  } cases[] = {{1.78f, "output 16:9"},  {1.8f, "output 16:9"},   {1.7f, "output 16:10"},
               {1.6f, "output 16:10"},  {1.5f, "output 4:3"},    {1.4f, "output 4:3"},
               {1.3f, "output 5:4"},    {1.2f, "output 5:4"},    {1.0f, "output 10:16"},
               {0.9f, "output 10:16"}};
  for (const Case& c : cases) {
    s.desktopAspect = c.desktop;
    StartupDialogModel m(s, {});
    // Fatal, because a -1 cast to size_t would index far outside the list on the next line.
    ASSERT_GE(m.SelectedAspect(), 0) << c.desktop;
    EXPECT_EQ(m.AspectTexts()[static_cast<size_t>(m.SelectedAspect())], c.expected) << c.desktop;
  }
  EXPECT_EQ(StartupDialogModel(s, {}).AspectTexts(),
            (std::vector<std::string>{"output 5:4", "output 4:3", "output 16:10", "output 16:9", "output 10:16"}));
}

TEST_F(StartupDialogModelTest, ResolutionTextSetsTheSizeUnlessItDoesNotParse) {
  StartupDialogModel m(s, {{1024, 768, 32, 60}});
  // The cases share one model and run in order, so a rejected text must keep the size left by the
  // case before it. The first sets 1024x768 and the next three leave it alone. Text after the
  // second number is ignored, and a width on its own sets the height to 0.
  struct Case {
    const char* text;
    int width, height;
  } cases[] = {{"1024x768", 1024, 768}, {"x600", 1024, 768}, {"garbage", 1024, 768},
               {"0x480", 1024, 768},    {"800x600x32", 800, 600}, {"1280", 1280, 0}};
  for (const Case& c : cases) {
    m.ResolutionChosen(c.text);
    EXPECT_EQ(s.windowWidth, c.width) << c.text;
    EXPECT_EQ(s.windowHeight, c.height) << c.text;
  }
}

TEST_F(StartupDialogModelTest, AspectTextAndCheckBoxesEditTheSettings) {
  StartupDialogModel m(s, {});
  m.AspectChosen("output 16:10");
  // The stored value is width over height: 16/10 is 1.6, and 10/16 below is 0.625.
  EXPECT_FLOAT_EQ(s.desktopAspect, 1.6f);
  m.AspectChosen("output 10:16");
  EXPECT_FLOAT_EQ(s.desktopAspect, 0.625f);
  // An unknown text keeps the last ratio chosen, 0.625.
  m.AspectChosen("not an entry");
  EXPECT_FLOAT_EQ(s.desktopAspect, 0.625f);
  bool fs = s.fullScreen, audio = s.audioEnabled;
  m.ToggleFullScreen();
  m.ToggleAudio();
  EXPECT_EQ(s.fullScreen, !fs);
  EXPECT_EQ(s.audioEnabled, !audio);
}

TEST(StartupDialogCaptionTest, SpreadsTheTitleWord) {
  // The caption is 60 characters long: 34 + 1 + 12 + 1 + 11 + 1.
  EXPECT_EQ(StartupDialogCaption(), std::string(34, ' ') + "K" + std::string(12, ' ') + "O" + std::string(11, ' ') + "R");
}

}  // namespace

namespace {

TEST(StartupDialogTest, WithoutVideoNoDialogIsShownAndNothingChanges) {
  // This test binary never starts SDL's video: the dialog cannot be made.
  ResetShellFlags();
  // An unusual width that would reveal a write. The result -1 keeps "could not be shown" apart
  // from 0 for End and 1 for Begin.
  shell.windowWidth = 1234;
  EXPECT_EQ(RunStartupDialog(shell), -1);
  EXPECT_EQ(shell.windowWidth, 1234);
  EXPECT_TRUE(shell.audioEnabled);
  ResetShellFlags();
}

}  // namespace
