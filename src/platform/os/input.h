// platform/os/input: window messages, keyboard focus and the asynchronous key
// state, indexed by the Windows virtual-key numbers the system's keys use.
#pragma once

#include <cstdint>

namespace os {

// Virtual-key codes (the numbering the content and the games rely on).
enum VirtualKey : int {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_0 = 0x30,  // '0'..'9' are 0x30..0x39
  VK_A = 0x41,  // 'A'..'Z' are 0x41..0x5A
  VK_NUMPAD0 = 0x60,
  VK_F1 = 0x70,
  VK_F2 = 0x71,
  VK_F3 = 0x72,
  VK_F4 = 0x73,
  VK_F5 = 0x74,
  VK_F6 = 0x75,
  VK_F7 = 0x76,
  VK_F8 = 0x77,
  VK_F9 = 0x78,
  VK_F10 = 0x79,
  VK_F11 = 0x7A,
  VK_F12 = 0x7B,
};

constexpr int kVirtualKeyCount = 256;

// Where window messages and key state come from. The SDL backend is the
// default; tests install a scripted one.
class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Drains pending window messages. Returns true when a quit message (window
  // closed, or the quit request of the system) was among them.
  virtual bool PumpMessages() = 0;
  // True when a window of this program has the keyboard focus.
  virtual bool HasFocus() = 0;
  // GetAsyncKeyState: true when the key is down now or was pressed since the
  // previous query of the same key. A press that a query reported is forgotten at
  // the next PumpMessages, so every query between two pumps agrees: a key pressed
  // and released within one frame counts as pressed once, for every reader.
  virtual bool AsyncKeyState(int vk) = 0;
  // True when the key went up and down again since the previous pump: a second tap in the
  // next frame is a new press, not a key held through two polls. Backends that cannot tell
  // answer false.
  virtual bool PressedAfterRelease(int vk) {
    (void)vk;
    return false;
  }
};

// The SDL-backed input (needs SDL's video subsystem; see InitVideo).
InputBackend& SdlInput();
// Installs a backend (nullptr restores SDL's). The caller keeps ownership.
void SetInputBackend(InputBackend* backend);
InputBackend& CurrentInput();

inline bool PumpMessages() { return CurrentInput().PumpMessages(); }
inline bool HasFocus() { return CurrentInput().HasFocus(); }
inline bool GetAsyncKeyState(int vk) { return CurrentInput().AsyncKeyState(vk); }
inline bool PressedAfterRelease(int vk) { return CurrentInput().PressedAfterRelease(vk); }

// Maps an SDL keycode to a virtual-key number (0 when it has none).
int VirtualKeyFromSdl(int32_t sdlKeycode);

}  // namespace os
