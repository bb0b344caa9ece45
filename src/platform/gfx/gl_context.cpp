// platform/gfx/gl_context: SDL2 GL context creation, swaps and the swap interval.
#include "platform/gfx/gl_context.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "platform/os/debug.h"
#include "platform/os/window.h"

namespace gfx {

// Wraps one SDL GL context: Create makes it, makes it current and checks its version, the other
// methods act on the stored window or on the current context, and the destructor deletes it.
std::unique_ptr<GlContext> GlContext::Create(os::Window& window, std::string* error) {
  auto* sdlWindow = static_cast<SDL_Window*>(window.NativeHandle());
  if (!sdlWindow) {
    if (error) *error = "no window";
    return nullptr;
  }
  SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
  if (!context) {
    if (error) *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    return nullptr;
  }
  // From here the object owns the context, so the early return below deletes it through the
  // destructor.
  std::unique_ptr<GlContext> c(new GlContext());
  c->window_ = sdlWindow;
  c->context_ = context;
  c->MakeCurrent();
  // The version is read from the current context, hence MakeCurrent first. It is major * 10 +
  // minor: a 3.3 context gives 33, is refused and is reported as 3.3.
  if (epoxy_gl_version() < 45) {
    if (error)
      *error = os::Format("OpenGL 4.5 needed, the context offers %d.%d", epoxy_gl_version() / 10,
                          epoxy_gl_version() % 10);
    return nullptr;
  }
  return c;
}

GlContext::~GlContext() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

void GlContext::MakeCurrent() {
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), static_cast<SDL_GLContext>(context_));
}

void GlContext::Swap() { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_)); }

void GlContext::DrawableSize(int* width, int* height) const {
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), width, height);
}

// SDL applies the interval to the current context, not to context_, so this one must be current.
void GlContext::SetSwapInterval(int interval) { SDL_GL_SetSwapInterval(interval); }

}  // namespace gfx
