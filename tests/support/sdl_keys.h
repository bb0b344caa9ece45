// Real SDL key events for the tests of key handling: pushed onto SDL's queue as a keyboard
// would, and read back through SDL's own input with the window counted as focused (windows
// of the offscreen driver never get the focus).
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/os/input.h"

inline void PushSdlKey(SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class FocusedSdlInput : public os::InputBackend {
 public:
  bool PumpMessages() override { return os::SdlInput().PumpMessages(); }
  bool HasFocus() override { return true; }
  bool AsyncKeyState(int vk) override { return os::SdlInput().AsyncKeyState(vk); }
  bool PressedAfterRelease(int vk) override { return os::SdlInput().PressedAfterRelease(vk); }
};
