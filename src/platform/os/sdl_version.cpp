// platform/os/sdl_version: SDL_GetVersion.
#include "platform/os/sdl_version.h"

#include <SDL2/SDL.h>

#include <cstdio>

namespace os {

// Formats the numbers SDL_GetVersion takes from the loaded library, not those of the SDL_VERSION
// header macro.
std::string SdlVersion() {
  SDL_version v;
  SDL_GetVersion(&v);
  char text[48];
  std::snprintf(text, sizeof text, "SDL %u.%u.%u", unsigned(v.major), unsigned(v.minor), unsigned(v.patch));
  return text;
}

}  // namespace os
