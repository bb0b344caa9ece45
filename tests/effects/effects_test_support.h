// Shared set-up of the effect tests: a renderer on a given device, working in the sample
// folder (shaders/ and x/plane.x), and effects fed with XML text instead of a timeline line.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "data/loaded_files.h"
#include "demo/effect.h"
#include "layout/layout.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"

namespace fxtests {

// An effect class with its timeline entry filled from the test: the element read from
// `xml`, the targets given, active from 0 to 100 s.
template <class E>
struct Probe : E {
  void Use(const std::string& xml, std::vector<TargetSpec> targets = {{"rt16b_buffer0", gfx::Format::A16B16G16R16F}}) {
    static std::unique_ptr<SyncDevice> sync = std::make_unique<SyncDevice>("sync");
    if (!syncDevice) syncDevice = sync.get();
    this->startTime = 0.0f;
    this->endTime = 100.0f;
    this->layout = std::make_unique<Layout>(this);
    ASSERT_TRUE(this->layout->ReadLayoutFromText("", "fx/test.xml", xml.data(), xml.size())) << xml;
    this->targets = std::move(targets);
  }
  void SetClear(int flags) { this->clearFlags = flags; }
};

// Changes into the sample folder for the life of the object.
class InSampleDir {
 public:
  InSampleDir() {
    EXPECT_NE(getcwd(previous_, sizeof previous_), nullptr);
    EXPECT_EQ(chdir(DP_SOURCE_DIR "/sample"), 0);
  }
  ~InSampleDir() { EXPECT_EQ(chdir(previous_), 0); }

 private:
  char previous_[4096] = {};
};

// Quiet boxes, scratch load log, captured warnings.
inline void QuietEnvironment(std::vector<std::string>* warnings) {
  os::SetBoxesEnabled(false);
  SetLoadLogPath(::testing::TempDir() + "effects_loadlog_" + std::to_string(getpid()) + ".txt");
  os::ResetWarnings();
  os::SetWarningSink([warnings](std::string_view line) {
    if (warnings) warnings->emplace_back(line);
  });
  ResetSceneState();
}

inline void RestoreEnvironment() {
  os::SetWarningSink({});
  os::ResetWarnings();
  ResetSceneState();
}

}  // namespace fxtests
