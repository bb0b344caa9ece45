// A context that does nothing of its own: device resets and losses succeed, a frame updates
// and draws nothing. Tests derive the one behaviour they look at from it.
#pragma once

#include "core/context_data.h"

class IdleContext : public ContextData {
 public:
  int OnDeviceReset() override { return 0; }
  int OnDeviceLost() override { return 0; }
  void BeginFrame() override {}
  bool Update() override { return true; }
  void Draw() override {}
};
