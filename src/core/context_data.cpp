// core/context_data: key polling shared by every context.
#include "core/context_data.h"

#include "core/shell_flags.h"
#include "platform/os/input.h"

void ContextData::PollKeys() {
  if (shell.hasFocus) {
    for (int code = 0; code < 256; ++code) {
      if (os::GetAsyncKeyState(code)) {
        keyHeld[code] += 1;
        keyDown[code] = 1;
      } else {
        keyHeld[code] = 0;
        keyDown[code] = 0;
      }
    }
  }
  if (shell.autoMode) AutoStep();
}
