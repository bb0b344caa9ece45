// Shared set-up of the effect tests: a renderer on a given device, working in the sample
// folder (shaders/ and x/plane.x), and effects fed with XML text instead of a timeline line;
// the fixture of the effect tests on the recording device, and reading a shader's parameters.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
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
#include "render/shader.h"
#include "support/recorded_calls.h"
#include "support/recording_renderer.h"
#include "support/sample_dir.h"

namespace fxtests {

// An effect class with its timeline entry filled from the test: the element read from
// `xml`, the targets given, active from 0 to 100 s.
template <class E>
struct Probe : E {
  void Use(const std::string& xml, std::vector<TargetSpec> targets = {{"rt16b_buffer0", gfx::Format::A16B16G16R16F}}) {
    UseXml(xml);
    this->targets = std::move(targets);
  }
  // The element and times only; the targets stay as the class set them.
  void UseXml(const std::string& xml) {
    static std::unique_ptr<SyncDevice> sync = std::make_unique<SyncDevice>("sync");
    if (!syncDevice) syncDevice = sync.get();
    this->startTime = 0.0f;
    this->endTime = 100.0f;
    this->layout = std::make_unique<Layout>(this);
    ASSERT_TRUE(this->layout->ReadLayoutFromText("", "fx/test.xml", xml.data(), xml.size())) << xml;
  }
  void SetClear(int flags) { this->clearFlags = flags; }
};

using ::InSampleDir;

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

// The recording device's present parameters with a back buffer of w x h.
inline gfx::PresentParameters BackBuffer(uint32_t w, uint32_t h) {
  gfx::PresentParameters p = gfx::RecordingDevice::DefaultParameters();
  p.backBufferWidth = w;
  p.backBufferHeight = h;
  return p;
}

// A w x h renderer on the recording device (back buffer of that size unless told) whose reset
// has loaded the plane, in the sample folder, with quiet boxes and the warnings captured.
class RecordingEffectTest : public ::testing::Test {
 protected:
  RecordingEffectTest(uint32_t w, uint32_t h, float projectionAspect)
      : RecordingEffectTest(w, h, projectionAspect, BackBuffer(w, h)) {}
  RecordingEffectTest(uint32_t w, uint32_t h, float projectionAspect, const gfx::PresentParameters& params)
      : rec(static_cast<int>(w), static_cast<int>(h), projectionAspect, true, params) {}
  void SetUp() override {
    QuietEnvironment(&warnings);
    InstallMeshSupport(r);
    r.OnResetDevice(nullptr);
    ASSERT_NE(r.plane, nullptr);
  }
  void TearDown() override { RestoreEnvironment(); }

  RecordingRenderer rec;
  gfx::RecordingDevice& dev = rec.device;
  Renderer& r = rec.r;
  InSampleDir dir;
  std::vector<std::string> warnings;
};

// Learns from recorded `calls` the pass each created program draws (program handle -> the
// name of its pass in the effect file); returns the index of the last BeginScene (0: none).
inline size_t LearnPasses(const std::vector<std::string>& calls, std::map<std::string, std::string>* programs) {
  size_t lastBeginScene = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const RecordedCall c = ParseCall(calls[i]);
    if (c.op == "CreateProgram" && !c.result.empty() && !c.args.empty())
      (*programs)[c.result] = c.args[0].substr(c.args[0].rfind(':') + 1);
    if (c.op == "BeginScene") lastBeginScene = i;
  }
  return lastBeginScene;
}

// A parameter of the shader's effect as it was last set (fails the test when it has none).
inline math::Vector4 ParamVector(const Shader& s, const char* name) {
  math::Vector4 v;
  EXPECT_TRUE(s.effect->GetValue(name, &v.x, sizeof v));
  return v;
}
inline math::Matrix ParamMatrix(const Shader& s, const char* name) {
  math::Matrix m;
  EXPECT_TRUE(s.effect->GetValue(name, &m.m[0][0], sizeof m.m));
  return m;
}

}  // namespace fxtests
