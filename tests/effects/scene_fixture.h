// A scratch demo directory with the sample's shaders and images, the test meshes, a sync
// device and a renderer (recording device, or a real GL device for pixel tests): the ground
// of every test that plays real timelines of the scene and mesh effects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "demo/timeline.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/window.h"
#include "render/renderer.h"
#include "support/gl_renderer.h"

class SceneFixture : public ::testing::Test {
 protected:
  // With `gl`, the renderer draws on a real offscreen GL device of width x height.
  explicit SceneFixture(bool gl = false) : gl_(gl) {}
  void SetUp() override;
  void TearDown() override;

  // Writes a file below the scratch directory (folders made as needed).
  void Write(const std::string& path, const std::string& text);
  // Writes fx/<name>.xml with `body` inside <fx type="type">, switched on from row 0.
  void Effect(const std::string& name, const std::string& type, const std::string& body);
  // Writes and loads a timeline of these lines.
  void LoadTimeline(const std::string& lines);
  // One frame at `now`: SetTime, the update pass and the render pass.
  void Frame(float now = 1.0f);

  std::filesystem::path oldDir, dir;
  std::unique_ptr<SyncDevice> sync;
  gfx::RecordingDevice recording;
  std::unique_ptr<os::Window> window;
  std::unique_ptr<GlRenderer> gl;   // with `gl`
  std::unique_ptr<Renderer> render;  // without: on `recording`
  std::unique_ptr<Timeline> timeline;
  int size = 64;

 private:
  bool gl_;
};
