// The loading picture on the recording device: the states it sets, in their order, then
// the plane drawn with the loading image inside one scene, then the present.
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

TEST(LoadingScreen, StatesInOrderThenThePlaneInOneScene) {
  os::SetBoxesEnabled(false);
  ResetLoadedFiles();
  SetLoadLogPath(::testing::TempDir() + "loading_screen_loadlog.txt");
  const std::string image = ::testing::TempDir() + "loading_screen_test.png";
  const uint8_t rgba[4] = {10, 20, 30, 255};
  ASSERT_TRUE(image::WritePng(image, 1, 1, rgba));
  gfx::RecordingDevice device;
  Renderer r(64, 64, 1.0f, &device, true);
  renderer = &r;
  r.plane = GetMesh(LoadSimpleMesh(DP_SOURCE_DIR "/sample/x/plane.x"));
  ASSERT_NE(r.plane, nullptr);
  device.ClearCalls();
  ShowLoadingScreen(image);
  TextureEntry* loaded = r.FindTexture(image);
  ASSERT_NE(loaded, nullptr);
  const std::vector<std::string>& calls = device.Calls();
  const auto clear = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Clear(", 0) == 0; });
  ASSERT_NE(clear, calls.end());
  // Values are the device's numbers: cull CCW 3, texture 2, current 1, diffuse 0, modulate 4,
  // select arg 1 2, blend by diffuse alpha 12, blend one 2 / zero 1, linear 2, mirror 2,
  // less-or-equal 4.
  const std::vector<std::string> expected = {
      "Clear(0, 3, 0x00000000, 1, 0)",
      "SetRenderState(CullMode, 3)",
      "SetRenderState(Lighting, 0)",
      "LightEnable(0, 0)",
      "SetRenderState(AlphaBlendEnable, 0)",
      "SetTextureStageState(0, ColorArg1, 2)",
      "SetTextureStageState(0, ColorArg2, 1)",
      "SetTextureStageState(0, TexCoordIndex, 0)",
      "SetTextureStageState(0, ColorOp, 4)",
      "SetTextureStageState(0, AlphaOp, 2)",
      "SetTextureStageState(0, TextureTransformFlags, 0)",
      "SetTextureStageState(0, ColorArg0, 1)",
      "SetRenderState(TextureFactor, 4294967295)",
      "SetRenderState(SrcBlend, 2)",
      "SetRenderState(DestBlend, 1)",
      "SetTextureStageState(0, AlphaArg1, 0)",
      "SetSamplerState(0, MinFilter, 2)",
      "SetSamplerState(0, MagFilter, 2)",
      "SetSamplerState(0, AddressU, 2)",
      "SetSamplerState(0, AddressV, 2)",
      "SetTextureStageState(0, AlphaOp, 12)",
      "SetTextureStageState(0, AlphaArg1, 2)",
      "BeginScene",
      "SetTransform(Projection)",
      "SetTransform(View)",
      "SetTransform(World)",
      "SetRenderState(ZEnable, 1)",
      "SetRenderState(ZFunc, 4)",
      "SetTexture(0, " + device.Name(loaded->texture) + ")",
      "SetMaterial(1, 1, 1, 1)",
  };
  ASSERT_GE(static_cast<size_t>(calls.end() - clear), expected.size());
  EXPECT_EQ(std::vector<std::string>(clear, clear + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // The plane's one subset, then the scene ends and the picture is presented.
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail[0].rfind("DrawIndexedPrimitive(", 0), 0u) << tail[0];
  EXPECT_EQ(tail[1], "EndScene");
  EXPECT_EQ(tail[2].rfind("Present", 0), 0u) << tail[2];
  for (const math::Matrix* m : {&device.GetTransform(gfx::TransformType::Projection),
                               &device.GetTransform(gfx::TransformType::View),
                               &device.GetTransform(gfx::TransformType::World)})
    EXPECT_TRUE(math::MatrixIsIdentity(*m));
  UnloadMeshes();
  renderer = nullptr;
}
