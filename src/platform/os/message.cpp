// platform/os/message: message boxes through SDL, mirrored on stderr.
#include "platform/os/message.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace os {
namespace {
FatalHandler g_fatal;
bool g_boxes = true;
}  // namespace

void ErrorBox(const std::string& caption, const std::string& text) {
  if (caption.empty())
    std::fputs(text.c_str(), stderr);
  else
    std::fprintf(stderr, "%s: %s", caption.c_str(), text.c_str());
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  if (!g_boxes) return;
  // SDL shows a box only where a display exists; offscreen and dummy drivers
  // fail quickly, which is what we want for unattended runs.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) return;
  if (!driver && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr);
}

void SetFatalHandler(FatalHandler handler) { g_fatal = std::move(handler); }
void SetBoxesEnabled(bool enabled) { g_boxes = enabled; }

void Fatal(const std::string& caption, const std::string& text, int code) {
  if (g_fatal) g_fatal(caption, text, code);
  ErrorBox(caption, text);
  std::exit(code);
}

void ThrowOnFatal() {
  SetFatalHandler([](const std::string& caption, const std::string& text, int code) {
    throw FatalError{caption, text, code};
  });
}

}  // namespace os
