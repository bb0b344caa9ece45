// app/window: window creation and the full-screen mode check.
#include "app/window.h"

#include "platform/os/debug.h"
#include "platform/os/message.h"

const char* const kDemoWindowTitle = "Demoplayer";

bool CreateDemoWindow(int width, int height, bool fullScreen, std::unique_ptr<os::Window>* out,
                      std::string* why) {
  out->reset();
  if (fullScreen && !os::DisplayModeAvailable(width, height))
    os::Fatal("Error in changing the resolution",
              os::Format("Error: fullscreen mode %d x %d not supported.\n", width, height), -1);
  os::WindowDesc desc;
  desc.width = width;
  desc.height = height;
  desc.fullScreen = fullScreen;
  desc.title = kDemoWindowTitle;
  // Only the full-screen window hides the cursor; a window leaves it to the desktop.
  desc.hideCursor = fullScreen;
  *out = os::Window::Create(desc, why);
  return *out != nullptr;
}
