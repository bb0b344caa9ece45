// platform/gfx/gl_context: the OpenGL 4.5 core context of a window (SDL2), kept apart from the
// device so that the device only speaks GL.
#pragma once

#include <memory>
#include <string>

namespace os {
class Window;
}

namespace gfx {

class GlContext {
 public:
  // Creates a context on the window and makes it current; null with a reason when the window
  // has none to give or offers less than GL 4.5.
  static std::unique_ptr<GlContext> Create(os::Window& window, std::string* error);
  ~GlContext();

  void MakeCurrent();
  // Shows the window's framebuffer.
  void Swap();
  // Size of the window's framebuffer in pixels (0, 0 when unknown).
  void DrawableSize(int* width, int* height) const;
  // 0 = immediate, 1 = wait for one vertical blank.
  void SetSwapInterval(int interval);

 private:
  GlContext() = default;
  void* window_ = nullptr;   // SDL_Window
  void* context_ = nullptr;  // SDL_GLContext
};

}  // namespace gfx
