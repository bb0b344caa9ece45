// platform/os/display_modes: display modes through SDL.
#include "platform/os/display_modes.h"

#include <SDL2/SDL.h>

namespace os {

std::vector<DisplayMode> ListDisplayModes() {
  std::vector<DisplayMode> modes;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return modes;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) break;
    // SDL counts the colour bits (24 for XRGB8888); what the mode stores per pixel is what
    // "32-bit mode" means to a viewer choosing one.
    int bits = SDL_BYTESPERPIXEL(m.format) * 8;
    modes.push_back({m.w, m.h, bits, m.refresh_rate});
  }
  return modes;
}

}  // namespace os
