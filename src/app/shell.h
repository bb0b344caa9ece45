// app/shell: start-up, the frame loop and shutdown of the player, on the shell's hooks.
//
// The shell turns the command line and config.xml into the shell flags, opens
// the window, creates the renderer, preloads datafiles.txt, creates the demo
// context and runs the frame loop until Escape, a closed window or the end of
// the demo. The steps that touch the window, the device and the content go
// through ShellHooks: the real player's are app/player's (Player), and tests drive
// the loop with steps of their own, scripted input and a stepped clock. The
// options come from app/player_options.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/player_options.h"

class ContextData;

// What start-up reads from the configuration (keys of the shell).
struct StartupSettings {
  bool writeFileList = false;
  bool showDialog = true;
  std::string loadingTexture;
};
// Reads the shell's keys into `shell` and returns the entry point's locals.
// The music volume is finished later by FinishMusicVolume (after the dialog).
StartupSettings ReadShellKeys();
// musicVolume: the key's first number (1 when absent), 0 when audio is off.
void FinishMusicVolume();
// Forces the window to 16:9 when not full screen.
void ApplyWindowAspect();

// Steps of start-up and of each frame that touch the window, the renderer and
// the content: the real player's come from Player::Hooks (app/player), tests script their
// own. Unset hooks do nothing.
struct ShellHooks {
  // ---- start-up, in the order RunShell calls them
  std::function<bool()> runDialog;  // false: the viewer chose "End"
  std::function<bool()> createWindow;
  std::function<void()> createRenderer;
  std::function<void(const std::string& loadingTexture)> showLoadingScreen;
  std::function<void(const std::string& name)> preloadMesh;
  std::function<void(const std::string& name)> preloadTexture;
  std::function<void()> present;  // shows the last picture again (PumpMessages)
  std::function<std::unique_ptr<ContextData>()> createDemoContext;
  std::function<void(ContextData&)> startMusic;  // unpause the context's music

  // ---- each frame, in the order RunFrame calls them
  // The device's start of the frame: a lost device is tested and reset. False
  // skips the frame (nothing is drawn or presented). Unset: there is no device,
  // and the context's steps still run, so the demo keeps time with its music.
  std::function<bool(ContextData&)> beginFrame;
  // The device's end of a drawn frame: present, then wait for the GPU.
  std::function<void()> endFrame;
  // What follows the picture: screenshots, capture, render scale, live
  // reload, progress line, pacing.
  std::function<void()> afterFrame;
  // A finished context goes: the device forgets what it held.
  std::function<void(ContextData&)> onLostDevice;

  // ---- shutdown
  std::function<void()> destroyWindow;
  std::function<void()> destroyRenderer;
};

// The shell's PumpMessages: drains window messages (a quit sets
// quitRequested), then presents the last picture again.
void PumpMessages();
// Installs the hooks PumpMessages and the loop use.
void SetShellHooks(ShellHooks* hooks);

// Start-up from step 1 to the end of shutdown. Returns the exit code.
int RunShell(const PlayerOptions& options, ShellHooks& hooks);

// Preloads the meshes and images listed in `path` (datafiles.txt).
void PreloadFiles(ShellHooks& hooks, const std::string& path = "datafiles.txt");

// One frame of `context`, top to bottom: the device's start (beginFrame), the
// context's input (BeginFrame), update (Update: demo time, the timeline's update
// pass) and drawing (Draw: the timeline's render pass, the overlay), the
// device's end (endFrame: present). A skipped frame stops after beginFrame.
void RunFrame(ContextData& context, ShellHooks& hooks);

// The frame loop alone (start-up done, contexts created): window messages,
// the clock and the first context's stamps, RunFrame, afterFrame, removal of
// finished contexts, the end test. Returns the number of frames run.
int RunFrameLoop(const PlayerOptions& options, ShellHooks& hooks);

