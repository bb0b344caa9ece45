// platform/ui/chooser: the small start-up chooser window (resolution, aspect, full screen,
// audio, "Begin" / "End"), drawn with Dear ImGui in a window of its own.
//
// The window knows nothing of the settings it stands for: it shows the lists and check
// boxes it is given and reports what the viewer does through ChooserEvents. The caller
// (the application's start-up dialog) owns the rules.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  float CenterX() const { return x + w * 0.5f; }
  float CenterY() const { return y + h * 0.5f; }
};

struct ChooserDesc {
  std::string caption;
  // The background picture, R, G, B, A bytes, rows top first; empty for none.
  std::vector<uint8_t> pictureRgba;
  int pictureWidth = 0;
  int pictureHeight = 0;
  std::vector<std::string> resolutions;
  int resolutionSelected = -1;  // -1: nothing selected
  std::vector<std::string> aspects;
  int aspectSelected = -1;
  bool fullScreen = false;
  bool audio = true;
};

// What the viewer did; each is called at the moment it happens.
struct ChooserEvents {
  std::function<void(const std::string& text)> resolutionChosen;  // an entry of the list
  std::function<void(const std::string& text)> aspectChosen;
  std::function<void()> fullScreenToggled;
  std::function<void()> audioToggled;
};

// One drawn frame, as a test or a screenshot sees it: the window's SDL id and the screen
// rectangle (window pixels) of every control: "resolution", "aspect", "Fullscreen",
// "Audio", "Begin", "End", and while a list is open its entries as "resolution:N" /
// "aspect:N".
struct ChooserFrame {
  int frame = 0;
  uint32_t windowId = 0;
  std::map<std::string, Rect> rects;
};

struct ChooserOptions {
  // Called after each frame is drawn, before the next frame's events are read.
  std::function<void(const ChooserFrame&)> onFrame;
  // When not empty, the window's picture is written there as PNG after the given frame.
  std::string screenshotPath;
  int screenshotFrame = 2;
};

// The client size of the window, in pixels.
constexpr int kChooserWidth = 393;
constexpr int kChooserHeight = 457;

// Runs the chooser until the viewer presses "Begin" or Enter (1), or "End" or closes the
// window (0). -1 when the window or its GL context cannot be made (nothing was shown).
int RunChooser(const ChooserDesc& desc, const ChooserEvents& events, const ChooserOptions& options = {});

}  // namespace ui
