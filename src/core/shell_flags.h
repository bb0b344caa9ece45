// core/shell_flags: the program-wide settings and request flags of the shell.
//
// The shell owns these; lower layers (context, timeline, renderer, text) read
// them or set the requests. One instance for the whole run: `shell`.
#pragma once

#include <memory>
#include <vector>

class ContextData;

struct ShellFlags {
  bool syncEditorMode = false;   // tracks come from the sync editor
  bool autoMode = false;         // -auto: contexts get AutoStep calls
  bool hasFocus = false;         // a window of the program has keyboard focus
  bool quitRequested = false;    // window closed, or the demo passed end_time
  bool reloadRequested = false;  // F5: re-read effect XML files
  bool shaderReloadRequested = false;  // F6: reload shaders
  bool debugHidden = false;      // F2 toggles the debug text
  int windowWidth = 640;
  int windowHeight = 480;
  bool fullScreen = false;
  bool audioEnabled = true;
  float musicVolume = 1.0f;
  float desktopAspect = 16.0f / 9.0f;
  // Running contexts; a removed context leaves a null entry (never erased).
  std::vector<std::unique_ptr<ContextData>> contexts;

  // The first context (the demo context), or nullptr.
  ContextData* FirstContext() const { return contexts.empty() ? nullptr : contexts.front().get(); }
};

extern ShellFlags shell;

// Restores every flag to its initial value and drops the contexts (tests).
void ResetShellFlags();
