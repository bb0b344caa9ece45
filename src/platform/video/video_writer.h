// platform/video/video_writer: a video file with one picture stream and one sound stream,
// encoded through FFmpeg's libraries.
//
// Pictures arrive as R, G, B, A bytes at a fixed frame rate; sound arrives as interleaved
// float frames at its own rate and is resampled to what the sound encoder takes. The
// container follows the file's ending: .mp4 (H.264 + AAC) or .mkv (H.264 + Opus). H.264
// comes from libx264 when FFmpeg has it, else from the container's own default codec.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace video {

struct VideoSettings {
  int width = 0;   // even
  int height = 0;  // even
  int fps = 60;
  // The sound as it will be handed over; channels 0 writes a file without sound.
  int sampleRate = 48000;
  int channels = 2;
};

class VideoWriter {
 public:
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Opens the file and its encoders. Null with *error set when the ending is not one of
  // .mp4 / .mkv, a size is odd or zero, no encoder exists or the file cannot be written.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, const VideoSettings& settings,
                                           std::string* error);
  // The codecs in use, for the summary ("h264 (libx264) + aac").
  std::string CodecNames() const;

  // Encodes the next picture (width × height × 4 bytes, rows top first). False, with
  // Error() set, when encoding or writing failed (a full disk); later calls do nothing.
  bool AddPicture(const uint8_t* rgba);
  // Encodes sound frames (frames × channels floats). False on failure, as AddPicture.
  bool AddSound(const float* samples, int frames);
  // Flushes the encoders and writes the trailer; the file is playable afterwards even after
  // a failed write. False when anything of it failed.
  bool Finish();

  const std::string& Error() const { return error_; }
  int64_t PicturesWritten() const { return pictures_; }
  // Seconds of sound handed to the encoder so far.
  double SoundSeconds() const;

 private:
  VideoWriter() = default;
  struct State;
  std::unique_ptr<State> s_;
  std::string error_;
  int64_t pictures_ = 0;
  bool finished_ = false;
};

}  // namespace video
