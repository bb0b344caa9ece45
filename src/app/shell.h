// app/shell: start-up, the frame loop and shutdown of the player.
//
// The shell turns the command line and config.xml into the shell flags, opens
// the window, creates the renderer, preloads datafiles.txt, creates the demo
// context and runs the frame loop until Escape, a closed window or the end of
// the demo. The platform-facing steps go through ShellHooks so the loop can be
// driven by tests with scripted input and a stepped clock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ContextData;

// Player options (they never contain "-lang:", "-config:" or "-auto", so they
// cannot disturb the command-line switches).
struct PlayerOptions {
  bool headless = false;    // --headless: offscreen video, dummy audio
  int frames = -1;          // --frames N: leave the loop after N frames
  int stepMs = 0;           // --step MS: stepped clock, MS per frame
  bool verbose = false;     // -v: debug lines on standard error
  bool quiet = false;       // --quiet: no start line, no progress line
  bool help = false;        // --help, -h: print the usage and stop
  bool version = false;     // --version: print the versions and stop
  struct Screenshot {
    float time;
    std::string file;
  };
  std::vector<Screenshot> screenshots;  // --screenshot T:FILE.png
  std::string capturePath;  // --capture FILE.mp4 | FILE.mkv | FOLDER
  int captureFps = 60;      // --capture-fps N
  int captureWidth = 0;     // --capture-size WxH (0: the window size)
  int captureHeight = 0;
  bool watch = false;       // --watch: reload XML and shader files when they change
  std::string renderScale;  // --render-scale S|auto ("": config.xml's render_scale)
  std::string commandLine;  // everything else, joined by blanks
  std::string error;        // set when the arguments could not be read
};

// Splits argv into player options and the command line of the switches.
PlayerOptions ParsePlayerArgs(int argc, char** argv);
// The usage text: printed by --help, and after a bad player option.
const char* PlayerUsage();

// Settings of the command line: -lang:, -config:, -auto.
struct CommandLineSettings {
  std::string languageCode = "EN";
  std::string configPath = "config.xml";
  bool autoMode = false;
};
CommandLineSettings ParseCommandLine(const std::string& line);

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
// the content: the real player's come from MakePlayerHooks, tests script their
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

// The hooks of the real player: window, renderer, preload and demo context.
ShellHooks MakePlayerHooks(const PlayerOptions& options);

// Runs the player with the process arguments; returns the exit code.
int PlayerMain(int argc, char** argv);
