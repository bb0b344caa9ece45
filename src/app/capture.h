// app/capture: renders the demo offline into a video file with its music, or into a folder
// of PNG pictures.
//
// A capture runs on a stepped clock of exactly 1000 / fps milliseconds a frame, so the
// result does not depend on how fast the machine draws. The frame loop only renders and
// hands each picture over: converting, encoding and writing run on the capture's own
// worker thread, behind a queue of a few frames. A full queue makes the frame loop wait
// (no frame is ever dropped); a failed write ends the capture with its message. The music
// is decoded again through the player's own decoders from start_time and handed to the
// video file in step with the pictures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Where a capture's pictures go. Called on the capture's worker thread only, one frame
// after the other in order.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Picture n (0, 1, ...): R, G, B, A bytes of the capture's size, rows top first (the
  // alpha bytes may be anything; the sink may change the bytes). False with *error set
  // when it could not be written.
  virtual bool Write(int64_t n, uint8_t* rgba, std::string* error) = 0;
  // After the last picture: ends the output. False with *error set when that failed.
  virtual bool Finish(std::string* error) = 0;
  // What the summary calls the output ("PNG pictures", "h264 (libx264) + aac").
  virtual std::string What() const = 0;
  // Bytes on disk for the first `frames` pictures.
  virtual uint64_t BytesWritten(int64_t frames) const = 0;
};

class Capture {
 public:
  // Pictures queued between the frame loop and the worker at most.
  static constexpr size_t kQueueFrames = 3;

  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Opens the output before anything is drawn: the size, the frame rate, the music (its
  // bytes and the second the demo starts at) and how many frames the demo will take.
  // Null with *error set when the path cannot be written or is of no known kind.
  static std::unique_ptr<Capture> Start(const CaptureOptions& options, int width, int height,
                                        std::vector<uint8_t> music, float startTime, int64_t totalFrames,
                                        std::string* error);
  // A capture into a sink of the caller's, with a queue of `queueFrames` pictures.
  static std::unique_ptr<Capture> StartWith(std::unique_ptr<CaptureSink> sink, const CaptureOptions& options,
                                            int width, int height, int64_t totalFrames,
                                            size_t queueFrames = kQueueFrames);

  // Queues one drawn frame (R, G, B, A bytes of width × height; taken over). Waits while
  // the queue is full. False once a write has failed (nothing more is taken).
  bool AddFrame(std::vector<uint8_t> rgba);
  // A picture buffer to read the next frame into (one the worker is done with, if any).
  std::vector<uint8_t> SpareBuffer();
  // The run ended before the last frame (a quit signal): the summary says where, and
  // Finish answers false.
  void MarkStopped() { stopped_ = true; }
  // Writes what is still queued, then ends the file (trailer written even after a
  // failure). False when anything failed or the capture was stopped early.
  bool Finish();
  // The line printed at the end: frames, duration, file size and whether it is whole.
  std::string Summary() const;
  // The progress text "capture: frame n / total (p%), f fps, s s left"; the time left is
  // given once a few seconds have been measured.
  std::string Progress(double elapsedSeconds) const;
  // The first failure's message ("" while none).
  std::string Error() const;
  // Pictures written by the worker so far.
  int64_t Frames() const;
  int64_t TotalFrames() const { return totalFrames_; }
  // Pictures queued and not yet written.
  size_t Queued() const;

 private:
  Capture() = default;
  void Work();

  CaptureOptions options_;
  int width_ = 0, height_ = 0;
  int64_t totalFrames_ = 0;
  int64_t added_ = 0;  // frame loop side
  bool stopped_ = false;
  bool finished_ = false;
  std::unique_ptr<CaptureSink> sink_;
  std::string sinkWhat_;
  size_t queueFrames_ = kQueueFrames;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  bool closing_ = false;
  int64_t written_ = 0;
  std::string error_;
  std::thread worker_;
};

// "WxH" into width and height; false when it is not two positive numbers.
bool ParseCaptureSize(const std::string& text, int* width, int* height);
