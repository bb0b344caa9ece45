// platform/os/sdl_version: the version of the SDL library the player runs with.
#pragma once

#include <string>

namespace os {

// "SDL 2.26.5": the library loaded at run time, which may be newer than the
// headers the player was built against.
std::string SdlVersion();

}  // namespace os
