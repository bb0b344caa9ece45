// Keys a test holds down, as the input backend: the window has the focus, pumping finds no
// messages, and a key reads as down while it is in `down`.
#pragma once

#include <set>

#include "platform/os/input.h"

class HeldKeys : public os::InputBackend {
 public:
  bool PumpMessages() override { return false; }
  bool HasFocus() override { return true; }
  bool AsyncKeyState(int vk) override { return down.count(vk) > 0; }
  std::set<int> down;
};
