// app/frame_output: what a player run makes of each finished picture besides showing it:
// the screenshots asked for (--screenshot), the capture (--capture) with its copies of the
// back buffer in flight, the headless progress line and the pacing of headless real-time
// runs. The Player (app/player) owns one and calls it after every presented frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/player_options.h"

class Capture;

class FrameOutput {
 public:
  explicit FrameOutput(const PlayerOptions& options);
  ~FrameOutput();
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // ---- screenshots

  // Writes every screenshot whose time `demoTime` has reached (the picture just presented).
  void TakeScreenshots(float demoTime);
  // Says which screenshots were never written; true when all were asked for and written.
  bool ReportScreenshots(float lastDemoTime) const;

  // ---- capture

  // Opens the capture at the size the window is about to get; false after the message.
  bool StartCapture();
  // Frames the capture will hold (0 without one).
  int64_t CaptureTotalFrames() const;
  // Starts the copy of the picture just presented and hands the oldest copy to the capture;
  // a failure ends the run (quitRequested) after its message.
  void CaptureFrame();
  // Every copy still in flight into the capture (while the device still exists).
  void DrainCaptureCopies();
  // Ends the capture; the exit code of the run (0, or 1 when the file is incomplete).
  int FinishCapture();

  // ---- progress line and pacing (headless)

  // The play begins: `headless` when nothing is shown (--headless, or no display found), and
  // `endTime` is the demo time the progress line counts to. Headless runs show the line unless
  // --quiet; headless real-time runs with vsync on are paced to 60 Hz. A capture prints its
  // own progress and runs on its own stepped clock, so it gets neither.
  void StartRun(bool headless, float endTime);
  // After each frame: the progress line, then the wait for the next tick.
  void ProgressAndPace(float demoTime);
  // Ends the progress line so what follows starts on a line of its own.
  void EndProgress();

 private:
  bool HandOverOldestCopy();
  void UpdateProgress(float demoTime);
  void PaceFrame();

  PlayerOptions options_;
  std::vector<PlayerOptions::Screenshot> pendingShots_;
  int failedShots_ = 0;
  // The capture of this run, and the copies of the back buffer on their way to it, oldest
  // first: the frame loop goes on drawing while the last frames are copied.
  std::unique_ptr<Capture> capture_;
  bool captureFailed_ = false;
  uint32_t captureStartMs_ = 0, captureLastProgressMs_ = 0;
  std::deque<uint32_t> captureCopies_;
  // Progress line (headless only), on the real clock.
  float endTime_ = 0.0f;
  bool progress_ = false;
  bool progressStarted_ = false;
  bool progressShown_ = false;  // a line is on screen and not yet ended
  uint32_t progressMark_ = 0;
  int progressFrames_ = 0;
  // Pacing to the display rate when nothing else does it (headless, real time).
  bool paced_ = false;
  std::chrono::steady_clock::time_point nextFrame_;
};
