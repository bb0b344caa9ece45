// platform/os/window: SDL video start-up and the one program window.
#pragma once

#include <memory>
#include <string>

namespace os {

// Starts SDL's video subsystem. Headless picks the "offscreen" driver (a real
// GL context through EGL, no display). Without a display and without headless
// it also falls back to offscreen. Returns false with a debug line on failure.
bool InitVideo(bool headless);
// Shuts SDL's video down again.
void ShutdownVideo();
// True when video runs without a display (the offscreen or dummy driver):
// nothing is shown, whether --headless asked for it or no display was found.
bool OffscreenVideo();

// Size of the desktop (width, height); 0, 0 when unknown.
void DesktopSize(int* width, int* height);
// True when the main display offers a mode of exactly width x height at 32 bits per pixel
// (what a full-screen window switches to).
bool DisplayModeAvailable(int width, int height);

struct WindowDesc {
  int width = 640;
  int height = 480;
  bool fullScreen = false;
  std::string title = "demoplayer";
  bool hideCursor = true;
};

// A window whose client area is exactly width x height, ready for an OpenGL
// 4.5 core context (the graphics platform creates the context).
class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window; nullptr with a debug line when SDL refuses, and
  // SDL's reason in *why when given.
  static std::unique_ptr<Window> Create(const WindowDesc& desc, std::string* why = nullptr);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool FullScreen() const { return fullScreen_; }
  // The SDL_Window*, for platform code only.
  void* NativeHandle() const { return handle_; }

 private:
  Window() = default;
  void* handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool fullScreen_ = false;
};

}  // namespace os
