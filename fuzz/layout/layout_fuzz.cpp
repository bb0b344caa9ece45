// Fuzz target: a layout file of arbitrary bytes is read and every parameter of
// every element is evaluated at a few owner times. Missing required children
// end the program through Fatal, which is turned into an exception here.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "animation/sync_device.h"
#include "layout/layout.h"
#include "platform/os/message.h"

namespace {

struct FuzzOwner : LayoutOwner {
  float local = 0.0f;
  SyncTrack* on = nullptr;
  float LayoutLocalTime() const override { return local; }
  float LayoutStartTime() const override { return 1.0f; }
  float LayoutEndTime() const override { return 9.0f; }
  void BindOnTrack(SyncTrack& track) override { on = &track; }
};

volatile float sink;

void Evaluate(const LayoutElement& e) {
  std::set<std::string> names;
  for (const LayoutElement& c : e.children) names.insert(c.name);
  for (const std::string& n : names) {
    try {
      float w = 0.0f;
      const LayoutValue v = e.GetValue(n, &w);
      sink = v[0] + v[1] + v[2] + v[3] + w + static_cast<float>(e.GetInt(n));
      sink = static_cast<float>(e.CountChildren(n));
      sink = static_cast<float>(e.GetString(n).size());
    } catch (const os::FatalError&) {
    }
  }
  if (!e.ref.empty()) sink = e.FindById(e.ref) ? 1.0f : 0.0f;
  sink = e.GetComponent(0) + e.EvaluateEnvelope(2.0f).weight;
  for (const LayoutElement& c : e.children) Evaluate(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::ThrowOnFatal();
  // A fresh device per input keeps the track list from growing across runs.
  SyncDevice device("sync");
  syncDevice = &device;
  {
    FuzzOwner owner;
    Layout layout(&owner);
    layout.ReadLayoutFromText("", "fx/fuzz.xml", reinterpret_cast<const char*>(data), size);
    for (float t : {0.0f, 0.5f, 3.25f, 100.0f}) {
      owner.local = t;
      Evaluate(layout);
    }
  }
  syncDevice = nullptr;
  return 0;
}
