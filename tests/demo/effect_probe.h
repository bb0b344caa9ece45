// A test-only effect class that records every call the timeline makes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "demo/effect.h"

struct SyncTrack;

// One recorded call: which operation, on which effect file, and what the
// effect saw at that moment.
struct ProbeCall {
  std::string what;
  std::string file;
  float localTime = 0.0f;
  const LayoutOwner* current = nullptr;  // currentEffect during the call
  const LayoutOwner* self = nullptr;
};

class ProbeEffect : public Effect {
 public:
  // Every call of every probe, in order.
  static std::vector<ProbeCall>& Log();
  // The operations recorded for `file` only.
  static std::vector<std::string> CallsOf(const std::string& file);
  // Called with every call as it is recorded (empty: nothing).
  static std::function<void(const ProbeCall&)>& Observer();

  bool LayoutReloaded() override;
  void Load() override;
  void Update() override;
  void Render() override;
  void ReloadShaders() override;

  // Direct access for tests that build an effect without a timeline.
  void SetWindow(float start, float end) {
    startTime = start;
    endTime = end;
  }
  void SetOnTrack(SyncTrack* track) { onTrack = track; }

  // What the entry looked like when Load ran.
  float startAtLoad = -1.0f;
  std::string fileAtLoad;
  const LayoutOwner* layoutOwnerAtLoad = nullptr;

 private:
  void Record(const char* what);
};
