// platform/os/input: SDL events turned into the Windows-style key state.
#include "platform/os/input.h"

#include <SDL2/SDL.h>

#include <array>

namespace os {
namespace {

class SdlInputBackend final : public InputBackend {
 public:
  bool PumpMessages() override {
    bool quit = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // A press already reported is forgotten only now, so that every query between two pumps
    // (the context's poll of all keys, then the shell's look at Escape) sees the same tap.
    for (int vk = 0; vk < kVirtualKeyCount; ++vk) {
      if (reported_[vk]) pressed_[vk] = reported_[vk] = false;
      released_[vk] = repressed_[vk] = false;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          int vk = VirtualKeyFromSdl(e.key.keysym.sym);
          if (vk <= 0 || vk >= kVirtualKeyCount) break;
          bool down = e.type == SDL_KEYDOWN;
          down_[vk] = down;
          if (down) pressed_[vk] = true;
          if (!down) released_[vk] = true;
          if (down && released_[vk]) repressed_[vk] = true;
          break;
        }
        default:
          break;
      }
    }
    return quit;
  }

  bool HasFocus() override {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_GetKeyboardFocus() != nullptr;
  }

  bool AsyncKeyState(int vk) override {
    if (vk < 0 || vk >= kVirtualKeyCount) return false;
    if (pressed_[vk]) reported_[vk] = true;
    return down_[vk] || pressed_[vk];
  }

  bool PressedAfterRelease(int vk) override {
    if (vk < 0 || vk >= kVirtualKeyCount) return false;
    // Released since the pump, or released before it and pressed during it.
    return repressed_[vk] || (released_[vk] && pressed_[vk]);
  }

 private:
  std::array<bool, kVirtualKeyCount> down_{};
  std::array<bool, kVirtualKeyCount> pressed_{};   // went down since it was last reported
  std::array<bool, kVirtualKeyCount> reported_{};  // the press was seen by a query
  std::array<bool, kVirtualKeyCount> released_{};  // went up during the last pump
  std::array<bool, kVirtualKeyCount> repressed_{};  // went up, then down, during the last pump
};

SdlInputBackend g_sdl;
InputBackend* g_current = nullptr;
}  // namespace

InputBackend& SdlInput() { return g_sdl; }
void SetInputBackend(InputBackend* backend) { g_current = backend; }
InputBackend& CurrentInput() { return g_current ? *g_current : g_sdl; }

int VirtualKeyFromSdl(int32_t k) {
  if (k >= SDLK_a && k <= SDLK_z) return VK_A + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return VK_0 + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    default: return 0;
  }
}

}  // namespace os
