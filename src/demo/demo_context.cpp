// demo/demo_context: frame timing, seeking and the music clock.
#include "demo/demo_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "animation/sync_client.h"
#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "demo/music_player.h"
#include "demo/timeline.h"
#include "layout/config_store.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/input.h"
#include "platform/os/message.h"
#include "render/renderer.h"
#include "render/text.h"

namespace {

constexpr float kMaxDrift = 0.2f;
// A row / 14.4 s in float seconds, or the music's position in whole sample frames after a
// jump there, can read back a hair below the row (145 rows: 10.0694375 s at 48 kHz, row
// 144.9999). The row reported to the editor counts that as the row itself; a third of a
// millisecond is below anything the editor shows.
constexpr double kRowTolerance = 0.005;
constexpr int kEditorPort = 1338;
const char* const kEditorHost = "127.0.0.1";

const SyncCallbacks kCallbacks = {SyncPauseCallback, SyncSetRowCallback, SyncIsPlayingCallback};

DemoContextData* FirstDemoContext() {
  return dynamic_cast<DemoContextData*>(shell.FirstContext());
}

// The keys this context cannot do without; a missing one ends with a box
// that names it.
float RequiredFloat(const char* key) { return RequiredConfigKey(key).values[0]; }

}  // namespace

void SyncPauseCallback(void*, int flag) {
  DemoContextData* c = FirstDemoContext();
  if (!c) return;
  c->paused = flag != 0;
  if (c->music) c->music->SetPaused(flag != 0);
}

void SyncSetRowCallback(void*, int row) {
  DemoContextData* c = FirstDemoContext();
  if (!c || !c->music) return;
  // The editor owns time while it is connected, and the demo does not end
  // under it: a row past end_time is clamped to end_time (the editor is told
  // the clamped row with the next row report), so the authoring session
  // stays open on the demo's last moment.
  const double seconds = std::min<double>(row / ROWS_PER_SECOND, RequiredFloat("end_time"));
  c->music->SetPosition(static_cast<float>(seconds));
  // The demo time goes with the music at once: the effects draw this frame at the editor's
  // row, and the row reported back is that row, not the one from before the jump (which the
  // drift correction would only catch up with in the next update, and not at all for a jump
  // of less than a fifth of a second).
  c->demoTime = static_cast<float>(seconds);
}

int SyncIsPlayingCallback(void*) {
  DemoContextData* c = FirstDemoContext();
  return (c && c->music && c->music->IsPlaying()) ? 1 : 0;
}

DemoContextData::DemoContextData(const DemoContextParts& parts) {
  SetSyncRowSource([] {
    DemoContextData* c = FirstDemoContext();
    return (c && c->music) ? static_cast<double>(c->demoTime) * ROWS_PER_SECOND : 0.0;
  });
  if (shell.syncEditorMode && syncDevice) {
    syncDevice->callbacks = &kCallbacks;
    syncDevice->callbackData = nullptr;
    SyncConnect(*syncDevice, kEditorHost, kEditorPort);
  }
  timeline = std::make_unique<Timeline>();
  if (parts.loadTimeline) timeline->Load(RequiredConfigKey("timeline_file").text);
  music = parts.makeMusic ? parts.makeMusic() : std::make_unique<MusicPlayer>();
  const std::string musicFile = RequiredConfigKey("music_file").text;
  musicLoaded_ = music->Load(musicFile);
  // Without music the clock would be pulled back to the silent position 0
  // every fifth of a second and the demo would never reach its end.
  if (!musicLoaded_)
    os::Warningf("music file %s cannot be played (%s); the demo runs silent on the frame clock",
                 musicFile.c_str(), music->LoadError().c_str());
  music->SetVolume(shell.musicVolume);
  music->SetPaused(true);
  // end_time is compared with the demo time every frame; not a number, the
  // comparison never holds and the demo would never end.
  if (const ConfigNode& end = RequiredConfigKey("end_time"); std::isnan(end.values[0]))
    os::Fatal("Error in config",
              os::Format("Error:\nThe configuration key 'end_time' (%g) in %s is not a number of seconds.\n",
                         end.values[0], configStore.Path().c_str()),
              -1);
  demoTime = RequiredConfigKey("start_time").values[0];
  music->SetPosition(demoTime);
  timeStep = 0.0f;
  paused = false;
  seekPending = false;
}

DemoContextData::~DemoContextData() {
  // The effects hold pointers to the sync device's tracks; the device itself
  // belongs to the shell, which destroys it after the contexts.
  timeline.reset();
  music.reset();
}

void DemoContextData::BeginFrame() {
  timeStep = paused ? 0.0f : frameDelta;
  if (shell.syncEditorMode && syncDevice) {
    if (SyncUpdate(*syncDevice, [] { return static_cast<int>(syncRow() + kRowTolerance); }) == 1)
      SyncConnect(*syncDevice, kEditorHost, kEditorPort);
  }
  PollKeys();
  const float fast = RequiredFloat("rewind_speed_fast");
  const float slow = RequiredFloat("rewind_speed_slow");
  const float endAt = RequiredFloat("end_time");

  if (!shell.syncEditorMode) {
    auto seek = [&](float factor) {
      if (paused) timeStep = frameDelta;
      timeStep = factor * timeStep;
    };
    auto moveMusic = [&] {
      music->SetPosition(demoTime + timeStep);
      if (!paused) seekPending = true;
    };
    if (keyHeld[os::VK_LEFT] != 0) {
      seek(-fast);
      moveMusic();
    } else if (keyHeld[os::VK_RIGHT] != 0) {
      seek(fast);
      moveMusic();
    }
    if (keyHeld[os::VK_DOWN] != 0) {
      seek(-slow);
      if (keyHeld[os::VK_LEFT] != 0) timeStep = -timeStep;
      moveMusic();
    } else if (keyHeld[os::VK_UP] != 0) {
      seek(slow);
      moveMusic();
    }
    if (keyHeld[os::VK_SPACE] == 1) SyncPauseCallback(nullptr, paused ? 0 : 1);
  }
  if (keyHeld[os::VK_F5] == 1) shell.reloadRequested = true;
  if (keyHeld[os::VK_F6] == 1) shell.shaderReloadRequested = true;
  if (keyHeld[os::VK_F2] == 1) shell.debugHidden = !shell.debugHidden;
  // With an editor connected the run ends when the author closes it, not at end_time.
  const bool editorConnected = shell.syncEditorMode && syncDevice && syncDevice->client;
  if (endAt < demoTime && !editorConnected) shell.quitRequested = true;
  if (demoTime < 0.0f) {
    seekPending = true;
    music->SetPaused(true);
  }
  if (seekPending && demoTime >= 0.0f) {
    music->SetPosition(demoTime);
    music->SetPaused(false);
    seekPending = false;
  }
}

bool DemoContextData::Update() {
  timeline->SetTime(demoTime, timeStep);
  demoTime += timeStep;
  if (musicLoaded_) {
    float m = music->GetPosition();
    if (paused) demoTime = m;
    float d = m - demoTime;
    // At its end the music stands still: a demo time beyond it runs on by itself, or an
    // end_time at the music's length would never be passed by frames longer than the drift.
    const bool pastTheEnd = !paused && d < 0.0f && m >= music->Length();
    if (!pastTheEnd && std::fabs(d) > kMaxDrift) {
      demoTime = m;
      os::DebugPrintf("time diff by %f\n", d);
    }
  }
  if (demoTime < 0.0f) demoTime = 0.0f;
  timeline->UpdatePass();
  return true;
}

void DemoContextData::Draw() {
  // Every frame starts from the same states, in the picture band.
  if (renderer && renderer->device) {
    renderer->SetDefaultRenderStates();
    renderer->SetPictureBand();
  }
  uint32_t t = os::TimeGetTime();
  if (!fpsStarted_) {
    fpsStarted_ = true;
    fpsMark_ = t;
  }
  ++fpsFrames_;
  timeline->RenderPass();
  if (static_cast<uint32_t>(t - fpsMark_) >= 1000u) {
    shownFrameRate_ = fpsFrames_;
    fpsFrames_ = 0;
    fpsMark_ = t;
  }
  DrawDebugInfo("HIDE (F2)", 0, 0xFF888888, false, 5, 5, 1);
  int showFps = ConfigInt("show_fps", 0);
  if (showFps != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "fps %d\ntime %3.3f", shownFrameRate_, static_cast<double>(demoTime));
    DrawDebugInfo(text, 1, 0xFFFFFFFF, false, 10, 10, showFps);
  }
}
