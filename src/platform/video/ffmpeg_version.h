// platform/video/ffmpeg_version: the versions of the FFmpeg libraries the capture uses.
#pragma once

#include <string>

namespace video {

// "FFmpeg 5.1.6 (libavformat 59.27.100, libavcodec 59.37.100)": the release the
// libraries loaded at run time come from, and the two whose interfaces the
// capture depends on most.
std::string FfmpegVersion();

}  // namespace video
