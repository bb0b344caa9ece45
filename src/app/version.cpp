// app/version: the player's version and the libraries it runs with.
#include "app/version.h"

#include "platform/fx/glslang_version.h"
#include "platform/os/sdl_version.h"
#include "platform/video/ffmpeg_version.h"

// Written at build time (cmake/build_info.cmake).
extern const char kPlayerVersion[];
extern const char kBuildCommit[];

std::string VersionText() {
  std::string text = std::string("demoplayer ") + kPlayerVersion;
  if (kBuildCommit[0]) text += std::string(" (commit ") + kBuildCommit + ")";
  text += "\n" + os::SdlVersion() + ", " + video::FfmpegVersion() + ", " + fx::GlslangVersion() + "\n";
  return text;
}
