// app/capture: renders the demo offline into a video file with its music, or into a folder
// of PNG pictures.
//
// A capture runs on a stepped clock of exactly 1000 / fps milliseconds a frame, so the
// result does not depend on how fast the machine draws. Every drawn frame is read back from
// the back buffer. The music is decoded again through the player's own decoders from
// start_time and handed to the video file in step with the pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace video {
class VideoWriter;
}
namespace audio {
class Decoder;
}

struct CaptureOptions {
  std::string path;  // .mp4, .mkv, or a folder for a PNG sequence
  int fps = 60;
  int width = 0;     // 0: the window size
  int height = 0;
};

class Capture {
 public:
  ~Capture();
  // Opens the output before anything is drawn: the size, the frame rate, the music (its
  // bytes and the second the demo starts at) and how many frames the demo will take.
  // Null with *error set when the path cannot be written or is of no known kind.
  static std::unique_ptr<Capture> Start(const CaptureOptions& options, int width, int height,
                                        std::vector<uint8_t> music, float startTime, int64_t totalFrames,
                                        std::string* error);

  // One drawn frame, R, G, B, A bytes of width × height; false after a write failed.
  bool AddFrame(const uint8_t* rgba);
  // Ends the file (trailer written even after a failure). False when anything failed.
  bool Finish();
  // The line printed at the end: frames, duration and file size.
  std::string Summary() const;
  // The progress text "capture: frame n / total (p%), f fps, s s left".
  std::string Progress(double elapsedSeconds) const;
  const std::string& Error() const { return error_; }
  int64_t Frames() const { return frames_; }

 private:
  Capture() = default;
  bool WriteSoundUpTo(int64_t frame);

  CaptureOptions options_;
  int width_ = 0, height_ = 0;
  bool pngSequence_ = false;
  std::unique_ptr<video::VideoWriter> writer_;
  std::vector<uint8_t> musicBytes_;
  std::unique_ptr<audio::Decoder> decoder_;
  int64_t soundFramesWritten_ = 0;
  int64_t frames_ = 0;
  int64_t totalFrames_ = 0;
  std::string error_;
  bool finished_ = false;
};

// "WxH" into width and height; false when it is not two positive numbers.
bool ParseCaptureSize(const std::string& text, int* width, int* height);
