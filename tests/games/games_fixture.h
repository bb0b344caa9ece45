// Shared ground of the game tests: a stepped first context with injected keys, effects fed
// with XML text, and (for drawing) a renderer on the recording device in the sample folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "animation/sync_device.h"
#include "core/context_data.h"
#include "core/shell_flags.h"
#include "demo/effect.h"
#include "effects_test_support.h"
#include "layout/layout.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "support/idle_context.h"
#include "support/sample_dir.h"

namespace gametests {

// The first context: a clock the test steps and keys the test holds.
class SteppedContext : public IdleContext {
 public:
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

// An effect class with its timeline entry filled from the test (the effect tests' probe;
// a game keeps the targets its class sets).
template <class E>
struct Probe : fxtests::Probe<E> {
  void Use(const std::string& xml) { this->UseXml(xml); }
  // Re-reads the XML in place (an F5 with new text).
  void Reread(const std::string& xml) { Use(xml); }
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
    render.reset();  // with its G-buffer pass and meshes
    renderer = nullptr;
    sampleDir.reset();
    ResetShellFlags();
    ResetSceneState();
    os::SetFatalHandler(nullptr);
  }
  // A renderer on the recording device, working in the sample folder (meshes, images).
  void WithRenderer() {
    sampleDir.emplace();
    render = std::make_unique<Renderer>(128, 72, 16.0f / 9.0f, &recording, true);
    renderer = render.get();
    InstallMeshSupport(*render);
  }

  SteppedContext* ctx = nullptr;
  gfx::RecordingDevice recording;
  std::unique_ptr<Renderer> render;
  std::optional<InSampleDir> sampleDir;  // with a renderer
};

}  // namespace gametests
