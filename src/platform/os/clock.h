// platform/os/clock: the millisecond clock of the frame loop and load timing.
//
// The real clock is the system's monotonic millisecond counter. A run can install a stepped
// clock instead: it advances a fixed number of milliseconds each time the frame
// loop calls Step(), never by itself, which makes a run deterministic and lets
// it go faster than real time. The music position follows the installed clock.
#pragma once

#include <cstdint>

namespace os {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since some fixed point; wraps around at 2^32 like timeGetTime.
  virtual uint32_t Milliseconds() = 0;
  // Blocks for the given time (a stepped clock returns at once).
  virtual void Sleep(uint32_t ms) = 0;
  // True for clocks that only move when stepped.
  virtual bool IsStepped() const { return false; }
};

class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(uint32_t stepMs, uint32_t startMs = 0) : SteppedClock(stepMs, 1, startMs) {}
  // A step of numerator / denominator milliseconds (1000 / 60 for sixty frames a second):
  // after n steps the clock reads start + floor(n * numerator / denominator), so a video
  // frame rate keeps its exact pace with no drift.
  SteppedClock(uint32_t numerator, uint32_t denominator, uint32_t startMs)
      : num_(numerator), den_(denominator ? denominator : 1), start_(startMs), now_(startMs) {}
  uint32_t Milliseconds() override { return now_; }
  void Sleep(uint32_t) override {}
  bool IsStepped() const override { return true; }
  // Advances by one step (called once per frame by the frame loop).
  void Step() {
    ++steps_;
    now_ = start_ + advanced_ + static_cast<uint32_t>(steps_ * num_ / den_);
  }
  void Advance(uint32_t ms) {
    advanced_ += ms;
    now_ += ms;
  }
  uint32_t StepMs() const { return static_cast<uint32_t>(num_ / den_); }

 private:
  uint64_t num_, den_;
  uint32_t start_;
  uint32_t now_;
  uint64_t steps_ = 0;
  uint32_t advanced_ = 0;
};

// The real clock (monotonic milliseconds). Always available.
Clock& RealClock();
// The clock in use: the real one unless SetClock installed another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the real clock). The caller keeps ownership.
void SetClock(Clock* clock);

// timeGetTime of the installed clock.
inline uint32_t TimeGetTime() { return CurrentClock().Milliseconds(); }
// Sleep on the installed clock.
inline void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }

}  // namespace os
