// Shared ground of the game tests: a stepped first context with injected keys, effects fed
// with XML text, and (for drawing) a renderer on the recording device in the sample folder.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "core/context_data.h"
#include "core/shell_flags.h"
#include "demo/effect.h"
#include "layout/layout.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"

namespace gametests {

// The first context: a clock the test steps and keys the test holds.
class SteppedContext : public ContextData {
 public:
  int OnDeviceReset() override { return 0; }
  int OnDeviceLost() override { return 0; }
  void BeginFrame() override {}
  bool Update() override { return true; }
  void Draw() override {}

  // Advances the clock by dt; held keys count up, others go to 0.
  void Advance(float dt) {
    frameClock += dt;
    frameDelta = dt;
    for (int k = 0; k < 256; ++k) keyHeld[k] = held_[k] ? keyHeld[k] + 1 : 0;
  }
  void Hold(int key, bool down = true) { held_[key] = down; }
  void ReleaseAll() { held_.fill(false); }

 private:
  std::array<bool, 256> held_{};
};

// An effect class with its timeline entry filled from the test.
template <class E>
struct Probe : E {
  void Use(const std::string& xml) {
    static std::unique_ptr<SyncDevice> sync = std::make_unique<SyncDevice>("sync");
    if (!syncDevice) syncDevice = sync.get();
    this->startTime = 0.0f;
    this->endTime = 100.0f;
    this->layout = std::make_unique<Layout>(this);
    ASSERT_TRUE(this->layout->ReadLayoutFromText("", "fx/test.xml", xml.data(), xml.size())) << xml;
  }
  // Re-reads the XML in place (an F5 with new text).
  void Reread(const std::string& xml) { Use(xml); }
  void SetClear(int flags) { this->clearFlags = flags; }
};

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
    ResetShellFlags();
    auto c = std::make_unique<SteppedContext>();
    ctx = c.get();
    shell.contexts.push_back(std::move(c));
    ResetSceneState();
  }
  void TearDown() override {
    GBufferPass::DestroyInstance();
    UnloadMeshes();
    render.reset();
    renderer = nullptr;
    if (!oldDir.empty()) {
      EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }
    ResetShellFlags();
    ResetSceneState();
    os::SetFatalHandler(nullptr);
  }
  // A renderer on the recording device, working in the sample folder (meshes, images).
  void WithRenderer() {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    oldDir = buf;
    ASSERT_EQ(chdir(DP_SOURCE_DIR "/sample"), 0);
    render = std::make_unique<Renderer>(128, 72, 16.0f / 9.0f, &recording, true);
    renderer = render.get();
    InstallMeshSupport(*render);
  }

  SteppedContext* ctx = nullptr;
  gfx::RecordingDevice recording;
  std::unique_ptr<Renderer> render;
  std::string oldDir;
};

}  // namespace gametests
