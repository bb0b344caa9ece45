// app/frame_output: screenshots, the capture, the progress line and pacing of a player run.
#include "app/frame_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/capture.h"
#include "core/shell_flags.h"
#include "data/data_pack.h"
#include "layout/config_store.h"
#include "platform/image/image.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/signals.h"
#include "render/renderer.h"

namespace {

constexpr uint32_t kProgressIntervalMs = 250;  // progress lines: at most four updates a second
// An offscreen surface has no refresh to wait for; a vsync'ed display the
// demo was made for runs at 60 Hz.
constexpr auto kHeadlessFrame = std::chrono::nanoseconds(1000000000 / 60);
// Copies of the back buffer on their way to the capture at most.
constexpr size_t kCopiesInFlight = 2;

// The back buffer as the window would show it (R, G, B, A bytes, alpha forced to 255), at the
// window's size: a picture drawn at a render scale below 1 is stretched as Present does.
bool ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height) {
  if (!renderer || !renderer->device) return false;
  gfx::Device& dev = *renderer->device;
  *width = shell.windowWidth;
  *height = shell.windowHeight;
  uint32_t ticket = 0;
  if (gfx::Failed(dev.StartReadBack(dev.GetBackBuffer(), static_cast<uint32_t>(*width),
                                    static_cast<uint32_t>(*height), &ticket)) ||
      gfx::Failed(dev.FinishReadBack(ticket, rgba)) || rgba->size() != static_cast<size_t>(*width) * *height * 4)
    return false;
  // The window shows no alpha; the file should look like the window.
  for (size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;
  return true;
}

// Writes the back buffer of the frame just presented as a PNG.
bool WriteScreenshot(const std::string& file) {
  if (!renderer || !renderer->device) {
    os::ErrorBox("Screenshot", os::Format("Error:\nNo graphics device to take %s from.\n", file.c_str()));
    return false;
  }
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!ReadPicture(&rgba, &width, &height)) {
    os::ErrorBox("Screenshot", os::Format("Error:\nCould not read the picture for %s.\n", file.c_str()));
    return false;
  }
  std::string why;
  if (!image::WritePng(file, width, height, rgba.data(), &why)) {
    os::ErrorBox("Screenshot", os::Format("Error:\nCould not write %s (%s).\n", file.c_str(), why.c_str()));
    return false;
  }
  os::DebugPrintf("screenshot %s written\n", file.c_str());
  return true;
}

float ConfigFloat(const char* key, float fallback) {
  const ConfigNode* n = ConfigKey(key);
  return n && !n->values.empty() ? n->values[0] : fallback;
}

}  // namespace

FrameOutput::FrameOutput(const PlayerOptions& options) : options_(options), pendingShots_(options.screenshots) {}

FrameOutput::~FrameOutput() = default;

void FrameOutput::TakeScreenshots(float demoTime) {
  for (auto it = pendingShots_.begin(); it != pendingShots_.end();) {
    if (demoTime >= it->time) {
      if (!WriteScreenshot(it->file)) ++failedShots_;
      it = pendingShots_.erase(it);
    } else {
      ++it;
    }
  }
}

bool FrameOutput::ReportScreenshots(float lastDemoTime) const {
  // A picture that was asked for and never written is a failed run, not a
  // quiet success.
  for (const PlayerOptions::Screenshot& shot : pendingShots_)
    std::fprintf(stderr, "demoplayer: screenshot %s at %g s not written: the run ended at demo time %.3f s\n",
                 shot.file.c_str(), shot.time, lastDemoTime);
  return pendingShots_.empty() && failedShots_ == 0;
}

// Opens the capture at the size the window is about to get; false after the message.
bool FrameOutput::StartCapture() {
  const PlayerOptions& options = options_;
  CaptureOptions co;
  co.path = options.capturePath;
  co.fps = options.captureFps;
  std::vector<uint8_t> music;
  if (const ConfigNode* m = ConfigKey("music_file")) ReadDataFile(m->text, music);
  float start = ConfigFloat("start_time", 0.0f), end = ConfigFloat("end_time", 0.0f);
  int64_t total = static_cast<int64_t>(std::ceil(std::max(0.0f, end - start) * static_cast<float>(co.fps))) + 1;
  if (options.frames >= 0) total = std::min<int64_t>(total, options.frames);
  std::string error;
  capture_ = Capture::Start(co, shell.windowWidth, shell.windowHeight, std::move(music), start, total, &error);
  if (!capture_) {
    std::fprintf(stderr, "demoplayer: --capture %s: %s\n", co.path.c_str(), error.c_str());
    return false;
  }
  captureStartMs_ = captureLastProgressMs_ = os::RealClock().Milliseconds();
  return true;
}

int64_t FrameOutput::CaptureTotalFrames() const { return capture_ ? capture_->TotalFrames() : 0; }

// Hands the oldest copy to the capture's queue; false (after the message) when it failed.
bool FrameOutput::HandOverOldestCopy() {
  const uint32_t ticket = captureCopies_.front();
  captureCopies_.pop_front();
  std::vector<uint8_t> rgba = capture_->SpareBuffer();
  bool ok = renderer && renderer->device && !gfx::Failed(renderer->device->FinishReadBack(ticket, &rgba)) &&
            capture_->AddFrame(std::move(rgba));
  if (!ok) {
    std::string why = capture_->Error();
    std::fprintf(stderr, "\ndemoplayer: capture stopped: %s\n",
                 why.empty() ? "the picture could not be read" : why.c_str());
    captureFailed_ = true;
    shell.quitRequested = true;
    captureCopies_.clear();
  }
  return ok;
}

// Every copy still in flight into the capture (while the device still exists).
void FrameOutput::DrainCaptureCopies() {
  while (capture_ && !captureFailed_ && !captureCopies_.empty()) HandOverOldestCopy();
  captureCopies_.clear();
}

void FrameOutput::CaptureFrame() {
  if (!capture_ || captureFailed_) return;
  uint32_t ticket = 0;
  gfx::Device* dev = renderer ? renderer->device : nullptr;
  if (!dev || gfx::Failed(dev->StartReadBack(dev->GetBackBuffer(), static_cast<uint32_t>(shell.windowWidth),
                                             static_cast<uint32_t>(shell.windowHeight), &ticket))) {
    std::fprintf(stderr, "\ndemoplayer: capture stopped: the picture could not be read\n");
    captureFailed_ = true;
    shell.quitRequested = true;
    return;
  }
  captureCopies_.push_back(ticket);
  while (captureCopies_.size() > kCopiesInFlight)
    if (!HandOverOldestCopy()) return;
  uint32_t now = os::RealClock().Milliseconds();
  if (now - captureLastProgressMs_ >= kProgressIntervalMs) {
    captureLastProgressMs_ = now;
    std::fprintf(stderr, "\r%s   ", capture_->Progress((now - captureStartMs_) / 1000.0).c_str());
    std::fflush(stderr);
  }
}

// Ends the capture; the exit code of the run (0, or 1 when the file is incomplete).
int FrameOutput::FinishCapture() {
  if (!capture_) return 0;
  // A quit signal ends the run before the demo's end: the file is shorter than asked for.
  if (os::QuitSignalled()) capture_->MarkStopped();
  bool ok = capture_->Finish() && !captureFailed_;
  uint32_t now = os::RealClock().Milliseconds();
  std::fprintf(stderr, "\r%s\n%s\n", capture_->Progress((now - captureStartMs_) / 1000.0).c_str(),
               capture_->Summary().c_str());
  if (!capture_->Error().empty() && !captureFailed_)
    std::fprintf(stderr, "demoplayer: capture: %s\n", capture_->Error().c_str());
  captureCopies_.clear();
  capture_.reset();
  return ok ? 0 : 1;
}

void FrameOutput::StartRun(bool headless, float endTime) {
  const bool capturing = !options_.capturePath.empty();
  progress_ = headless && !options_.quiet && !capturing;
  paced_ = headless && options_.stepMs == 0 && !capturing && ConfigInt("vsync", 0) != 0;
  endTime_ = endTime;
}

void FrameOutput::ProgressAndPace(float demoTime) {
  if (progress_) UpdateProgress(demoTime);
  if (paced_) PaceFrame();
}

// The headless progress line, rewritten in place at most four times a second
// (the first time a quarter second into the run, with a real frame rate).
void FrameOutput::UpdateProgress(float demoTime) {
  uint32_t now = os::RealClock().Milliseconds();
  if (!progressStarted_) {
    progressStarted_ = true;
    progressMark_ = now;
    progressFrames_ = 0;
    return;
  }
  ++progressFrames_;
  uint32_t elapsed = now - progressMark_;
  if (elapsed < kProgressIntervalMs) return;
  float fps = static_cast<float>(progressFrames_) * 1000.0f / static_cast<float>(elapsed);
  std::fprintf(stderr, "\r  demo time %8.3f / %.3f s  %6.1f fps ", demoTime, endTime_, fps);
  std::fflush(stderr);
  progressShown_ = true;
  progressMark_ = now;
  progressFrames_ = 0;
}

// Ends the progress line so what follows starts on a line of its own.
void FrameOutput::EndProgress() {
  if (!progressShown_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

// Waits for the next 60 Hz tick, as a vsync'ed present would. A run that fell
// behind by more than a frame starts counting afresh instead of racing.
void FrameOutput::PaceFrame() {
  auto now = std::chrono::steady_clock::now();
  if (nextFrame_.time_since_epoch().count() == 0 || now > nextFrame_ + kHeadlessFrame) {
    nextFrame_ = now + kHeadlessFrame;
    return;
  }
  std::this_thread::sleep_until(nextFrame_);
  nextFrame_ += kHeadlessFrame;
}
