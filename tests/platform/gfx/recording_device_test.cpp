// The recording device and the value helpers every device shares.
#include "platform/gfx/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace gfx;

// Each hook is checked through the text the device logs for it, with the handle's id spliced in
// because the id is chosen by the device.
TEST(RecordingDeviceTest, ProgramHooksAreRecorded) {
  RecordingDevice d;
  ProgramDesc pd;
  pd.vertexGlsl = "v";
  pd.fragmentGlsl = "f";
  pd.debugName = "glow.fx/RenderGlow";
  ProgramHandle p = d.CreateProgram(pd, nullptr);
  ASSERT_TRUE(p);
  d.SetProgram(p);
  const float block[4] = {1, 2, 3, 4};
  // sizeof block is four floats of 4 bytes, the 16 in the expected log entry.
  d.SetUniformBlock(1, block, sizeof block);
  d.SetProgram({});
  EXPECT_EQ((std::vector<std::string>{"CreateProgram(glow.fx/RenderGlow) -> p" + std::to_string(p.id),
                                      "SetProgram(p" + std::to_string(p.id) + ")", "SetUniformBlock(1, 16)",
                                      "SetProgram(null)"}),
            d.Calls());
  // The size is asserted first so that memcmp cannot read past the stored block.
  ASSERT_EQ(16u, d.UniformBlock(1).size());
  EXPECT_EQ(0, std::memcmp(block, d.UniformBlock(1).data(), 16));
  std::string log;
  // Armed after the log was compared, so the extra call does not disturb that exact list. The
  // failed create must give a null handle and a reason.
  d.FailNext("CreateProgram");
  EXPECT_FALSE(d.CreateProgram(pd, &log));
  EXPECT_FALSE(log.empty());
}

TEST(RecordingDeviceTest, TargetsViewportAndLoss) {
  RecordingDevice d;
  TextureDesc desc;
  desc.width = 32;
  desc.height = 16;
  desc.usage = kUsageRenderTarget;
  desc.pool = Pool::Default;
  TextureHandle t;
  ASSERT_EQ(kOk, d.CreateTexture(desc, &t));
  // Set to odd values so that the next call's effect shows: binding a 32 x 16 target must replace
  // them with the full target and depth range 0 to 1.
  d.SetViewport({1, 2, 3, 4, 0.5f, 0.5f});
  d.SetRenderTarget(0, d.GetSurfaceLevel(t));
  EXPECT_EQ((Viewport{0, 0, 32, 16, 0.0f, 1.0f}), d.GetViewport());
  EXPECT_EQ(kErrInvalidCall, d.SetRenderTarget(0, {}));
  // A reset with a default-pool texture alive is refused, as a real device does.
  EXPECT_EQ(kErrInvalidCall, d.Reset(d.GetPresentParameters()));
  // With the default-pool texture gone, the same Reset that was refused above can succeed below.
  d.DestroyTexture(t);
  // With 1, a single TestCooperativeLevel answers lost and the next one says the device may be
  // reset. The Present in between does not use up that count.
  d.LoseDevice(1);
  EXPECT_EQ(kErrDeviceLost, d.Present());
  EXPECT_EQ(kErrDeviceLost, d.TestCooperativeLevel());
  EXPECT_EQ(kErrDeviceNotReset, d.TestCooperativeLevel());
  EXPECT_EQ(kOk, d.Reset(d.GetPresentParameters()));
  EXPECT_EQ(kOk, d.TestCooperativeLevel());
  // The texture's surface was bound to slot 0; Reset must put the back buffer there again.
  EXPECT_EQ("backbuffer", d.Name(d.GetRenderTarget(0)));
}

TEST(GfxTypesTest, FvfElements) {
  // Strides add up by component: the third case is 12 for the position, 12 for the normal, 8 for
  // the default two-float set and 12 for set 1 with three floats, 44 in all. In the fourth, the
  // last of the two betas holds the four index bytes: 12 + 4 + 4 + 12 = 32.
  struct Case {
    uint32_t fvf;
    uint32_t stride;
    std::vector<DeclUsage> usages;
  } cases[] = {
      {kFvfXyz, 12, {DeclUsage::Position}},
      {kFvfXyzRhw | kFvfDiffuse | (1u << kFvfTexCountShift), 28,
       {DeclUsage::PositionT, DeclUsage::Color, DeclUsage::TexCoord}},
      {kFvfXyz | kFvfNormal | (2u << kFvfTexCountShift) | FvfTexCoordSize(1, 3), 44,
       {DeclUsage::Position, DeclUsage::Normal, DeclUsage::TexCoord, DeclUsage::TexCoord}},
      {kFvfXyzB2 | kFvfLastBetaUByte4 | kFvfNormal, 32,
       {DeclUsage::Position, DeclUsage::BlendWeight, DeclUsage::BlendIndices, DeclUsage::Normal}},
      {kFvfDiffuse, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fvf);
    // Starts at a wrong value so that the case with no position proves the stride is written as 0,
    // not left alone.
    uint32_t stride = 99;
    std::vector<VertexElement> els = ElementsFromFvf(c.fvf, &stride);
    EXPECT_EQ(c.stride, stride);
    ASSERT_EQ(c.usages.size(), els.size());
    for (size_t i = 0; i < els.size(); ++i) EXPECT_EQ(c.usages[i], els[i].usage) << i;
  }
  // A list takes three vertices per triangle; a strip takes two more than its triangles.
  EXPECT_EQ(3u * 2, VerticesForPrimitives(PrimitiveType::TriangleList, 2));
  EXPECT_EQ(4u, VerticesForPrimitives(PrimitiveType::TriangleStrip, 2));
  EXPECT_EQ(ColorArgb(255, 128, 0, 255), ColorFromFloats(128.0f / 255.0f, 0, 1, 1));
}
