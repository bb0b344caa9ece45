// A context that notes what the renderer asks of it, in the device's call list when given
// one, so context events and device calls can be checked in one order. The renderer asks for
// device losses and resets only; a frame step noted here was called by someone else.
#pragma once

#include <string>
#include <vector>

#include "core/context_data.h"
#include "platform/gfx/recording_device.h"

class RecordingContext : public ContextData {
 public:
  explicit RecordingContext(gfx::RecordingDevice* device = nullptr) : device_(device) {}
  int OnDeviceReset() override { return Note("ctx.OnDeviceReset"); }
  int OnDeviceLost() override { return Note("ctx.OnDeviceLost"); }
  void BeginFrame() override { Note("ctx.BeginFrame"); }
  bool Update() override {
    Note("ctx.Update");
    return true;
  }
  void Draw() override { Note("ctx.Draw"); }

  std::vector<std::string> events;

 private:
  int Note(const char* what) {
    events.push_back(what);
    if (device_) device_->Note(what);
    return 0;
  }
  gfx::RecordingDevice* device_;
};
