// "hdr", "blit" and "dflight" on the recording device.
#include <gtest/gtest.h>

#include "effects/effect_blit.h"
#include "effects/effect_conv16b_to_bb.h"
#include "effects/effect_deferred_light.h"
#include "effects_test_support.h"
#include "platform/gfx/recording_device.h"
#include "support/recording_renderer.h"

namespace {

using fxtests::ParamVector;
using fxtests::Probe;

// Shared ground of these tests: a 640 x 480 recording renderer at 4:3 with a 16-bit float scene
// target. The device keeps its calls as text lines, so the tests count and compare lines instead
// of pixels.
class EffectRecording : public fxtests::RecordingEffectTest {
 protected:
  EffectRecording() : RecordingEffectTest(640, 480, 4.0f / 3.0f) {}
  void SetUp() override {
    RecordingEffectTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before the renderer is used.
    if (HasFatalFailure()) return;
    scene = r.CreateRenderTarget(r.width, r.height, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  }
  // Matches by prefix because each recorded line goes on with the call's arguments.
  size_t Draws() const { return dev.CallsStartingWith("DrawIndexedPrimitive").size(); }

  TextureEntry* scene = nullptr;
};

}  // namespace

// Counts draws and scene binds for children with and without hide, so a hidden child has to cost
// neither.
TEST_F(EffectRecording, HdrRunsOnePassPerVisibleChild) {
  const std::string child = "<luminosity>1</luminosity><whiteness>4</whiteness><saturation>1</saturation>";
  struct Case {
    const char* what;
    std::string xml;
    size_t draws;
  } cases[] = {
      {"two visible children", "<fx type=\"hdr\"><hdr>" + child + "</hdr><hdr>" + child + "</hdr></fx>", 2},
      {"one of three hidden", "<fx type=\"hdr\"><hdr>" + child + "</hdr><hdr hide=\"1\">" + child + "</hdr><hdr>" + child + "</hdr></fx>", 2},
      {"all hidden", "<fx type=\"hdr\"><hdr hide=\"1\">" + child + "</hdr><hdr hide=\"1\">" + child + "</hdr></fx>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new probe for each case, so no children carry over from the previous XML.
    Probe<EffectConv16bToBB> hdr;
    hdr.Use(c.xml, {});
    hdr.Load();
    ASSERT_NE(hdr.GetShader()->effect, nullptr);
    // Drops what loading recorded; the counts below cover Render alone.
    dev.ClearCalls();
    hdr.Render();
    EXPECT_EQ(Draws(), c.draws);
    // Every pass reads the scene target from stage 0, with blending off.
    const std::string bindScene = "SetTexture(0, " + dev.Name(scene->texture) + ")";
    size_t binds = 0;
    // Compares the whole line, so binding another texture to stage 0 does not count. Each match
    // adds 1.
    for (const std::string& line : dev.Calls()) binds += line == bindScene;
    EXPECT_EQ(binds, c.draws);
    // With all children hidden no pass has run, so the blend state is left unchecked.
    if (c.draws) {
      EXPECT_EQ(dev.GetRenderState(gfx::RenderState::AlphaBlendEnable), 0u);
    }
    // One scene bracket encloses all passes and is expected even when there are none to draw.
    EXPECT_EQ(dev.CallsStartingWith("BeginScene").size(), 1u);
    EXPECT_EQ(dev.CallsStartingWith("EndScene").size(), 1u);
  }
}

// The shader gets exponent times the colour (r, g, b, 1). With exponent 2 and exponent_rgb 1, 0.5,
// 0.25 that is (2, 1, 0.5, 2); without exponent_rgb the base is (0, 0, 0, 1), so 1.5 gives (0, 0,
// 0, 1.5).
TEST_F(EffectRecording, HdrExponentScalesThePerChannelExponents) {
  struct Case {
    const char* what;
    std::string params;
    math::Vector4 expected;
  } cases[] = {
      {"without exponent_rgb", "<exponent>1.5</exponent>", {0.0f, 0.0f, 0.0f, 1.5f}},
      // A value of three numbers is added onto (0, 0, 0, 1), so its w is 1.
      {"with exponent_rgb", "<exponent>2</exponent><exponent_rgb>1, 0.5, 0.25</exponent_rgb>", {2.0f, 1.0f, 0.5f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe<EffectConv16bToBB> hdr;
    hdr.Use("<fx type=\"hdr\"><hdr><luminosity>0.5</luminosity><whiteness>3</whiteness><saturation>0.8</saturation>" +
                c.params + "</hdr></fx>",
            {});
    hdr.Load();
    hdr.Render();
    const Shader& s = *hdr.GetShader();
    // The parameters are read back after Render and still hold the values of the one child.
    const math::Vector4 e = ParamVector(s, "g_exponentRGB");
    EXPECT_FLOAT_EQ(e.x, c.expected.x);
    EXPECT_FLOAT_EQ(e.y, c.expected.y);
    EXPECT_FLOAT_EQ(e.z, c.expected.z);
    EXPECT_FLOAT_EQ(e.w, c.expected.w);
    EXPECT_FLOAT_EQ(ParamVector(s, "g_luminosity").x, 0.5f);
    EXPECT_FLOAT_EQ(ParamVector(s, "g_whiteness").x, 3.0f);
    EXPECT_FLOAT_EQ(ParamVector(s, "g_saturation").x, 0.8f);
    // Comes from the renderer's width, not from the XML.
    EXPECT_FLOAT_EQ(ParamVector(s, "g_windowWidth").x, 640.0f);
  }
}

// Three children, one draw: the first names a missing image, the second is hidden and the third is
// good. The hidden one uses the same image as the third, so drawing it by mistake would show as a
// second draw.
TEST_F(EffectRecording, BlitSkipsAnImageThatDoesNotLoadAndDrawsTheNext) {
  Probe<EffectBlit> blit;
  blit.Use("<fx type=\"blit\"><blit><file>textures/none.png</file></blit><blit hide=\"1\"><file>textures/loading.png</file></blit>"
           "<blit><file>textures/loading.png</file></blit></fx>",
           {});
  blit.Load();
  dev.ClearCalls();
  blit.Render();
  EXPECT_EQ(Draws(), 1u);
  TextureEntry* image = r.FindTexture("textures/loading.png");
  ASSERT_NE(image, nullptr);
  const auto binds = dev.CallsStartingWith("SetTexture(0, ");
  // A single bind also shows that the missing image put nothing on stage 0 before it was skipped.
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0], "SetTexture(0, " + dev.Name(image->texture) + ")");
  // Stretched over the target with identity transforms, no shader.
  EXPECT_EQ(dev.GetProgram(), gfx::ProgramHandle{});
  EXPECT_TRUE(math::MatrixIsIdentity(dev.GetTransform(gfx::TransformType::Projection)));
  // Only the missing file warns, and the warning has to name it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("textures/none.png"), std::string::npos);
}

// Runs with no child, one and three, to show that the number of children changes neither the draws
// nor the state left behind.
TEST_F(EffectRecording, DeferredLightBindsTheGBufferAndDrawsNothing) {
  for (int children : {0, 1, 3}) {
    SCOPED_TRACE(children);
    std::string xml = "<fx type=\"dflight\">";
    for (int i = 0; i < children; ++i) xml += "<dfmix><anything>1</anything></dfmix>";
    Probe<EffectDeferredLight> light;
    light.Use(xml + "</fx>");
    light.Load();
    ASSERT_NE(light.GetShader()->effect, nullptr);
    // Fetched before the calls are cleared, so anything this does on the device stays out of the
    // checks below.
    GBufferPass* g = GBufferPass::Instance();
    dev.ClearCalls();
    light.Render();
    // These are prefixes: "Draw" covers every call whose name starts with it, DrawIndexedPrimitive
    // included.
    for (const char* forbidden : {"Draw", "Clear", "SetRenderTarget", "ColorFill"})
      EXPECT_TRUE(dev.CallsStartingWith(forbidden).empty()) << forbidden;
    // The G-buffer is on stages 0 to 3 when there was a child to prepare for.
    if (children > 0) {
      // Compares the two ends of the range, depth on stage 0 and ambient/specular on stage 3.
      EXPECT_EQ(dev.GetTexture(0), g->depthTarget->texture);
      EXPECT_EQ(dev.GetTexture(3), g->ambSpecTarget->texture);
    }
    // Begin and End matched: the technique's states are restored, the device is back to the
    // blend the effect leaves.
    EXPECT_EQ(dev.GetRenderState(gfx::RenderState::SrcBlend), static_cast<uint32_t>(gfx::Blend::SrcAlpha));
    EXPECT_EQ(dev.GetRenderState(gfx::RenderState::DestBlend), static_cast<uint32_t>(gfx::Blend::InvSrcAlpha));
    EXPECT_EQ(dev.GetProgram(), gfx::ProgramHandle{});
    // Two calls for three children as for one: the program is set once and cleared once, not per
    // child. Without children it is never touched.
    EXPECT_EQ(dev.CallsStartingWith("SetProgram").size(), children > 0 ? 2u : 0u);
  }
}

TEST_F(EffectRecording, BrokenShaderShowsTheBoxAndTheEffectDrawsNothing) {
  ::testing::internal::CaptureStderr();
  {
    fxtests::InSampleDir stay;  // the broken file is looked up from a folder of its own
    // From here the relative path shaders/hdr_float_to_onezero.h leads to the test data's copy.
    // The guard is declared first, so it outlives the probe.
    ASSERT_EQ(chdir(DP_TEST_DATA "/effects"), 0);
    Probe<EffectConv16bToBB> hdr;
    hdr.Use("<fx type=\"hdr\"><hdr><luminosity>1</luminosity></hdr></fx>", {});
    hdr.Load();
    // A shader that fails to compile leaves a null effect, and Render must cope with that without
    // drawing.
    EXPECT_EQ(hdr.GetShader()->effect, nullptr);
    dev.ClearCalls();
    hdr.Render();
    EXPECT_EQ(Draws(), 0u);
  }
  // Read after the inner block, so the capture also takes in what the probe writes while it is
  // destroyed.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searches for the start of the message only; the compiler's own text after the file name may
  // vary.
  EXPECT_NE(err.find("Shader error!: Error:\nShader error in file \"shaders/hdr_float_to_onezero.h\""), std::string::npos)
      << err;
}
