// platform/os/window: SDL window with GL 4.5 core attributes.
#include "platform/os/window.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/os/debug.h"

namespace os {

// Starts and stops SDL's video subsystem, answers questions about the display and creates the
// OpenGL window. The queries depend on InitVideo: they test SDL_WasInit and give zero or false
// before it has run. The driver is settled at start-up, and OffscreenVideo later reads back which
// one SDL took. A Window owns its SDL_Window, so it has to be destroyed before ShutdownVideo.
bool InitVideo(bool headless) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  if (headless || (noDisplay && !forced)) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    DebugPrintf("SDL video init failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

void ShutdownVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool OffscreenVideo() {
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

void DesktopSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
  }
}

bool DisplayModeAvailable(int width, int height) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // A negative count, SDL's error result, skips the loop and ends in false.
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode mode;
    // "32 bits" is X8R8G8B8: four bytes a pixel (SDL counts 24 bits of it).
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height &&
        SDL_BYTESPERPIXEL(mode.format) == 4)
      return true;
  }
  return false;
}

Window::~Window() {
  if (handle_) SDL_DestroyWindow(static_cast<SDL_Window*>(handle_));
}

std::unique_ptr<Window> Window::Create(const WindowDesc& desc, std::string* why) {
  // SDL reads these attributes when it creates the window and the context, so they have to be set
  // before SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Every target is an FBO texture, the window only receives the final blit.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL;
  // This flag switches the display mode, unlike SDL_WINDOW_FULLSCREEN_DESKTOP, so the requested
  // size should be one the display offers.
  if (desc.fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
  SDL_Window* w = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   desc.width, desc.height, flags);
  if (!w) {
    DebugPrintf("SDL_CreateWindow failed: %s\n", SDL_GetError());
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  if (desc.hideCursor) SDL_ShowCursor(SDL_DISABLE);
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<Window> win(new Window());
  win->handle_ = w;
  win->width_ = desc.width;
  win->height_ = desc.height;
  win->fullScreen_ = desc.fullScreen;
  return win;
}

}  // namespace os
