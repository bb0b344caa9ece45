// core/context_data: key polling shared by every context.
#include "core/context_data.h"

#include "core/shell_flags.h"
#include "platform/os/input.h"

void ContextData::PollKeys() {
  if (shell.hasFocus) {
    for (int code = 0; code < 256; ++code) {
      if (os::GetAsyncKeyState(code)) {
        // A key that went up and down again since the last poll is a new press (a second
        // tap in the next frame), not a key held through both polls.
        keyHeld[code] = os::PressedAfterRelease(code) ? 1 : keyHeld[code] + 1;
        keyDown[code] = 1;
      } else {
        keyHeld[code] = 0;
        keyDown[code] = 0;
      }
    }
  }
  if (shell.autoMode) AutoStep();
}
