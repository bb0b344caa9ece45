// core/context_data: the abstract running context the shell stamps each frame.
//
// The demo context (demo/demo_context) is the only concrete one; the shell's
// frame function (app/shell RunFrame) calls the three frame steps, the games
// read the key arrays and clocks.
#pragma once

#include <array>
#include <cstdint>

class ContextData {
 public:
  ContextData() = default;
  virtual ~ContextData() = default;
  ContextData(const ContextData&) = delete;
  ContextData& operator=(const ContextData&) = delete;

  // The two calls the renderer makes into a context: the device's loss and
  // reset happen below the demo, and what the context made on the device has
  // to follow them. Called by the renderer after a device reset; answers 0.
  virtual int OnDeviceReset() = 0;
  // Called by the renderer before default-pool objects are released.
  virtual int OnDeviceLost() = 0;
  // Input, seeking, sync editor, end test.
  virtual void BeginFrame() = 0;
  // Advances time and updates the effects; Draw runs only when it answers true.
  virtual bool Update() = 0;
  // Draws the frame.
  virtual void Draw() = 0;
  // Asked only when alive is false.
  virtual bool CanRemove() { return true; }
  // Called by PollKeys in auto mode.
  virtual void AutoStep() {}
  // True while playback is paused (the shell then sleeps 100 ms per frame).
  virtual bool IsPaused() const { return false; }

  // Polls the 256 virtual keys (with focus only), then AutoStep in auto mode.
  void PollKeys();

  float firstStamp = 0.0f;
  bool frameStamped = false;
  int width = 0;
  int height = 0;
  bool alive = true;
  float frameClock = 0.0f;
  float frameDelta = 0.0f;
  std::array<int32_t, 256> keyDown{};
  std::array<int32_t, 256> keyHeld{};
};
