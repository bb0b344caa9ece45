// platform/video/ffmpeg_version: av_version_info and the libraries' version numbers.
#include "platform/video/ffmpeg_version.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>

namespace video {

namespace {

// Builds one line of version text from what the loaded FFmpeg libraries report at run time: each
// packed version integer is split into major.minor.micro, and a missing or empty release name
// becomes a question mark.
std::string Triple(unsigned v) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u", AV_VERSION_MAJOR(v), AV_VERSION_MINOR(v), AV_VERSION_MICRO(v));
  return text;
}

}  // namespace

std::string FfmpegVersion() {
  const char* release = av_version_info();
  return std::string("FFmpeg ") + (release && *release ? release : "?") + " (libavformat " +
         Triple(avformat_version()) + ", libavcodec " + Triple(avcodec_version()) + ")";
}

}  // namespace video
