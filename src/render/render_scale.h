// render/render_scale: the renderer's size as a share of the window's, for real-time play
// on machines that cannot draw the demo at full size (a software renderer, a small GPU).
//
// The renderer's width and height, and so every target sized from them, are the window's
// times the scale; Present stretches the picture to the window with linear filtering. A
// fixed scale stays; `auto` starts at 1 and steps down (0.75, 0.5) while the last second
// ran under 30 frames a second, and back up when the measured rate leaves room for the
// larger size.
#pragma once

#include <cstdint>
#include <string>

namespace os {
class Clock;
}

// The run's render scale. The Renderer holds the one in force (Renderer::renderScale): `auto`
// is decided once at start-up, and under `auto` the scale follows its steps.
struct RenderScaleSetting {
  bool automatic = false;
  float scale = 1.0f;  // the fixed scale, or the step of `auto` in force (it starts at 1)
  // Whether the start line and the overlay name it: `auto`, or a scale below 1.
  bool Named() const { return automatic || scale != 1.0f; }
};

constexpr float kMinRenderScale = 0.25f;
// Frames a second below which `auto` steps down.
constexpr float kAutoScaleFloorFps = 30.0f;

// "auto", or a number from 0.25 to 1; false (out untouched) otherwise.
bool ParseRenderScale(const std::string& text, RenderScaleSetting* out);
// A window side times the scale, rounded, at least 1 pixel.
int ScaledSide(int windowSide, float scale);
// "0.75", "auto 0.5": the scale as the overlay and the start line give it.
std::string RenderScaleText(const RenderScaleSetting& setting);

// The `auto` steps on a clock of the caller's (the real clock in the player, a stepped one
// in tests): measures whole seconds of frames and answers the scale for the next frame.
// A rate held at the display's (vsync, 60 Hz pacing) tells nothing about the room left, so
// there a step up is tried; one that the next second takes back makes the next try wait
// twice as long (up to half a minute), so a machine just too slow does not flicker.
class AutoRenderScale {
 public:
  explicit AutoRenderScale(os::Clock& clock);
  // One frame has been drawn. True when the scale changed with it.
  bool FrameDone();
  float Scale() const { return kSteps[step_]; }
  // The rate of the last whole second measured (0 before the first).
  float LastFps() const { return lastFps_; }

  static constexpr float kSteps[] = {1.0f, 0.75f, 0.5f};

 private:
  os::Clock& clock_;
  int step_ = 0;
  bool started_ = false;
  uint32_t mark_ = 0;
  int frames_ = 0;
  float lastFps_ = 0.0f;
  int secondsAtStep_ = 0;  // whole seconds judged since the last change
  bool lastWasUp_ = false;
  int failedUps_ = 0;
};

// A rate this close to 60 is taken as held by the display, not by the drawing.
constexpr float kDisplayBoundFps = 57.0f;
