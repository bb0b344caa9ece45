// platform/os/display_modes: the modes the main display offers.
#pragma once

#include <vector>

namespace os {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // storage per pixel: 32 for the X8R8G8B8-like formats, 16 for R5G6B5
  int refreshRate = 0;   // Hz, 0 when unknown
};

// Every mode of the main display in the order the system reports them; empty without video.
std::vector<DisplayMode> ListDisplayModes();

}  // namespace os
