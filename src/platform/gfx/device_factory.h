// platform/gfx/device_factory: how the player gets its device without naming an implementation.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/device.h"

namespace os {
class Window;
}

namespace gfx {

struct DeviceOptions {
  // False for headless runs: Present neither copies the back buffer to the window nor swaps
  // (pictures are read from the back-buffer texture).
  bool presentToWindow = true;
};

// The device of a window (OpenGL 4.5 core); null with a reason in *error when none can be made.
std::unique_ptr<Device> CreateDevice(os::Window& window, const PresentParameters& params,
                                     const DeviceOptions& options, std::string* error);

}  // namespace gfx
