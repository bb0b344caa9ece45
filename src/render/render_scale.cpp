// render/render_scale: parsing the setting and the steps of `auto`.
#include "render/render_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/clock.h"
#include "platform/os/debug.h"

namespace {

// The cost of a frame is mostly per pixel: a step up is taken when the rate measured at the
// smaller size, scaled by the ratio of the areas, still clears the floor by this margin
// (so that the next second does not step straight down again).
constexpr float kStepUpMargin = 1.15f;

}  // namespace

bool ParseRenderScale(const std::string& text, RenderScaleSetting* out) {
  if (text == "auto") {
    out->automatic = true;
    out->scale = 1.0f;
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (*end != '\0' || !(v >= kMinRenderScale && v <= 1.0f)) return false;
  out->automatic = false;
  out->scale = v;
  return true;
}

int ScaledSide(int windowSide, float scale) {
  int v = static_cast<int>(std::lround(static_cast<double>(windowSide) * static_cast<double>(scale)));
  return v < 1 ? 1 : v;
}

std::string RenderScaleText(const RenderScaleSetting& setting) {
  return setting.automatic ? os::Format("auto %g", static_cast<double>(setting.scale))
                           : os::Format("%g", static_cast<double>(setting.scale));
}

AutoRenderScale::AutoRenderScale(os::Clock& clock) : clock_(clock) {}

bool AutoRenderScale::FrameDone() {
  const uint32_t now = clock_.Milliseconds();
  if (!started_) {
    // The first frame opens the first second; its own time (loading) is not measured.
    started_ = true;
    mark_ = now;
    frames_ = 0;
    return false;
  }
  ++frames_;
  const uint32_t elapsed = now - mark_;
  if (elapsed < 1000u) return false;
  lastFps_ = static_cast<float>(frames_) * 1000.0f / static_cast<float>(elapsed);
  mark_ = now;
  frames_ = 0;
  constexpr int kLast = static_cast<int>(sizeof kSteps / sizeof kSteps[0]) - 1;
  ++secondsAtStep_;
  int next = step_;
  if (lastFps_ < kAutoScaleFloorFps) {
    if (step_ < kLast) next = step_ + 1;
    // A step up taken back at once: the next try waits longer.
    if (lastWasUp_ && secondsAtStep_ == 1) failedUps_ = std::min(failedUps_ + 1, 5);
  } else if (step_ > 0) {
    const float ratio = kSteps[step_] / kSteps[step_ - 1];
    const bool room = lastFps_ * ratio * ratio >= kAutoScaleFloorFps * kStepUpMargin;
    const bool heldByDisplay = lastFps_ >= kDisplayBoundFps;
    if (room || (heldByDisplay && secondsAtStep_ >= (1 << failedUps_))) next = step_ - 1;
  }
  // An up that held for a few seconds was right: later tries need not wait.
  if (lastWasUp_ && secondsAtStep_ >= 3) failedUps_ = 0;
  if (next == step_) return false;
  lastWasUp_ = next < step_;
  step_ = next;
  secondsAtStep_ = 0;
  return true;
}
