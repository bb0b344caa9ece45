// A time base for Layouts under test, standing in for the effect base class.
#pragma once

#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "layout/layout.h"

struct TestOwner : LayoutOwner {
  float local = 0.0f;
  float startTime = 0.0f;
  float endTime = 10.0f;
  SyncTrack* onTrack = nullptr;

  float LayoutLocalTime() const override { return local; }
  float LayoutStartTime() const override { return startTime; }
  float LayoutEndTime() const override { return endTime; }
  void BindOnTrack(SyncTrack& track) override { onTrack = &track; }
};

// The program-wide sync device the reader binds "$" values to; created once
// for the test binary, as the program creates it first thing.
inline SyncDevice& TestSyncDevice() {
  static std::unique_ptr<SyncDevice> device = std::make_unique<SyncDevice>("sync");
  syncDevice = device.get();
  return *device;
}

// A Layout read from XML text under the name `file`.
inline std::unique_ptr<Layout> LayoutFromXml(const std::string& xml, LayoutOwner* owner,
                                             const std::string& file = "fx/test.xml") {
  TestSyncDevice();
  auto layout = std::make_unique<Layout>(owner);
  layout->ReadLayoutFromText("", file, xml.data(), xml.size());
  return layout;
}
