// app/window: the one window the demo draws into.
//
// Windowed: an ordinary window whose client area is exactly width x height. Full screen: the
// display is switched to width x height at 32 bits per pixel and covered by a borderless
// window of that size with the mouse cursor hidden (the graphics device itself is never
// exclusive full screen). A display that cannot show the size ends the program.
#pragma once

#include <memory>

#include "platform/os/window.h"

// Creates the window into *out. Full screen at a size the display does not offer shows
// "Error: fullscreen mode %d x %d not supported.\n" in a "Error in changing the resolution"
// box and exits with -1. Answers false (and no window, the system's reason in *why when
// given) when the system refuses a window.
bool CreateDemoWindow(int width, int height, bool fullScreen, std::unique_ptr<os::Window>* out,
                      std::string* why = nullptr);

// The window's title.
extern const char* const kDemoWindowTitle;
