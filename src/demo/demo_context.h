// demo/demo_context: the running demo: clock, seeking keys, music, timeline.
#pragma once

#include <functional>
#include <memory>

#include "core/context_data.h"

class MusicPlayer;
class Timeline;

// What the demo context builds for itself; tests swap the music player for a
// double and may skip the timeline.
struct DemoContextParts {
  std::function<std::unique_ptr<MusicPlayer>()> makeMusic;  // default: the real player
  bool loadTimeline = true;
};

class DemoContextData : public ContextData {
 public:
  // Connects the sync editor (in editor mode), loads the timeline and the
  // music, paused at start_time. Music that cannot be loaded is reported once
  // on standard error, and the demo then runs silent on the frame clock.
  // An end_time that is not a number ends the program with a box naming it.
  explicit DemoContextData(const DemoContextParts& parts = {});
  // Frees the timeline and the music (the sync device is the shell's).
  ~DemoContextData() override;

  int OnDeviceReset() override { return 0; }
  int OnDeviceLost() override { return 0; }
  // Sync editor, keys (seeking, pause, F2/F5/F6), the end test.
  void BeginFrame() override;
  // Demo time from the frame step and the music; the timeline's update pass.
  bool Update() override;
  // The renderer's default states and the 16:9 picture band (with a device),
  // the timeline's render pass, the frame rate and the debug lines.
  void Draw() override;
  bool CanRemove() override { return true; }
  bool IsPaused() const override { return paused; }

  // The music loaded: its position is the demo's clock. Without it the demo
  // time runs on the frame deltas alone.
  bool MusicLoaded() const { return musicLoaded_; }

  // The frame rate shown by the overlay (frames counted in the last second).
  int ShownFrameRate() const { return shownFrameRate_; }

  std::unique_ptr<Timeline> timeline;
  float demoTime = 0.0f;
  float timeStep = 0.0f;
  bool paused = false;
  bool seekPending = false;
  std::unique_ptr<MusicPlayer> music;

 private:
  bool musicLoaded_ = false;
  bool fpsStarted_ = false;
  uint32_t fpsMark_ = 0;
  int fpsFrames_ = 0;
  int shownFrameRate_ = 0;
};

// The three sync-editor callbacks; each acts on the first context.
void SyncPauseCallback(void* data, int flag);
void SyncSetRowCallback(void* data, int row);
int SyncIsPlayingCallback(void* data);
