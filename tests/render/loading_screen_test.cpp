// The loading picture on the recording device: the plane drawn once with the loading image,
// inside one scene, then presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "data/loaded_files.h"
#include "platform/gfx/recording_device.h"
#include "platform/image/image.h"
#include "platform/os/message.h"
#include "render/loading_screen.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "support/recording_renderer.h"

TEST(LoadingScreen, ThePlaneWithTheImageInOneScenePresented) {
  os::SetBoxesEnabled(false);
  ResetLoadedFiles();
  SetLoadLogPath(::testing::TempDir() + "loading_screen_loadlog.txt");
  const std::string image = ::testing::TempDir() + "loading_screen_test.png";
  const uint8_t rgba[4] = {10, 20, 30, 255};
  ASSERT_TRUE(image::WritePng(image, 1, 1, rgba));
  RecordingRenderer rec(64, 64, 1.0f);
  gfx::RecordingDevice& device = rec.device;
  Renderer& r = rec.r;
  r.plane = GetMesh(LoadSimpleMesh(DP_SOURCE_DIR "/sample/x/plane.x"));
  ASSERT_NE(r.plane, nullptr);
  device.ClearCalls();
  ShowLoadingScreen(image);
  TextureEntry* loaded = r.FindTexture(image);
  ASSERT_NE(loaded, nullptr);
  // What the picture needs, not the order of the calls that make it (the GL test looks at
  // the picture itself): the image is the texture of the one draw, inside one scene, with
  // blending off, and the picture is presented after the scene ends.
  const std::vector<std::string>& calls = device.Calls();
  auto count = [&](const char* prefix) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("BeginScene"), 1);
  EXPECT_EQ(count("EndScene"), 1);
  EXPECT_EQ(count("DrawIndexedPrimitive("), 1);
  EXPECT_EQ(count("Present"), 1);
  auto at = [&](const char* prefix) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  EXPECT_LT(at("Clear("), at("BeginScene"));
  EXPECT_LT(at("BeginScene"), at("DrawIndexedPrimitive("));
  EXPECT_LT(at("DrawIndexedPrimitive("), at("EndScene"));
  EXPECT_LT(at("EndScene"), at("Present"));
  EXPECT_EQ(device.GetTexture(0), loaded->texture);
  EXPECT_EQ(device.GetRenderState(gfx::RenderState::AlphaBlendEnable), 0u);
  EXPECT_EQ(device.GetTextureStageState(0, gfx::StageState::ColorOp), 4u) << "modulate: the image as it is";
  for (const math::Matrix* m : {&device.GetTransform(gfx::TransformType::Projection),
                               &device.GetTransform(gfx::TransformType::View),
                               &device.GetTransform(gfx::TransformType::World)})
    EXPECT_TRUE(math::MatrixIsIdentity(*m));
}
