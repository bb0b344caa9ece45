// The post effects (glow, dof, god rays) and the image effect on the recording device:
// which passes run, what each reads and writes, target sizes, state tables and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
#include "effects/effect_kuva.h"
#include "effects_test_support.h"
#include "platform/gfx/recording_device.h"
#include "render/transforms.h"

namespace {

using fxtests::Probe;

gfx::PresentParameters Size(uint32_t w, uint32_t h) {
  gfx::PresentParameters p = gfx::RecordingDevice::DefaultParameters();
  p.backBufferWidth = w;
  p.backBufferHeight = h;
  return p;
}

// One draw of a trace: the pass (by the name of its pass in the effect file), the target
// at index 0 and the textures on stages 0 and 1, all by pool name.
struct Draw {
  std::string pass, target, stage0, stage1 = "null";
  bool operator==(const Draw&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Draw& d) {
  return o << d.pass << " -> " << d.target << " <- " << d.stage0 << ", " << d.stage1;
}

class PostTest : public ::testing::Test {
 protected:
  PostTest() : dev(Size(1280, 720)), r(1280, 720, 16.0f / 9.0f, &dev, true) {}
  void SetUp() override {
    fxtests::QuietEnvironment(&warnings);
    os::SetDebugSink([this](std::string_view line) { debug.emplace_back(line); });
    renderer = &r;
    InstallMeshSupport(r);
    r.OnResetDevice(nullptr);
    ASSERT_NE(r.plane, nullptr);
    scene = r.CreateRenderTarget(r.width, r.height, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  }
  void TearDown() override {
    os::SetDebugSink({});
    GBufferPass::DestroyInstance();
    UnloadMeshes();
    renderer = nullptr;
    fxtests::RestoreEnvironment();
  }

  std::string PoolName(const std::string& handle) const {
    for (TextureEntry* e : r.renderTargets)
      if (dev.Name(e->texture) == handle) return e->name;
    return handle;
  }

  // The draws since the last BeginScene.
  std::vector<Draw> Trace() {
    stage2.clear();
    const auto& calls = dev.Calls();
    size_t begin = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string& c = calls[i];
      if (c.rfind("CreateProgram(", 0) == 0) {
        const size_t colon = c.rfind(':', c.find(')'));
        programs[c.substr(c.rfind("-> ") + 3)] = c.substr(colon + 1, c.find(')') - colon - 1);
      }
      if (c == "BeginScene") begin = i;
    }
    auto arg = [](const std::string& c) { return c.substr(c.find(", ") + 2, c.find(')') - c.find(", ") - 2); };
    std::string target = "backbuffer", stage[3] = {"null", "null", "null"}, program;
    std::vector<Draw> out;
    for (size_t i = begin; i < calls.size(); ++i) {
      const std::string& c = calls[i];
      if (c.rfind("SetRenderTarget(0, ", 0) == 0) target = PoolName(arg(c));
      for (int s = 0; s < 3; ++s)
        if (c.rfind("SetTexture(" + std::to_string(s) + ", ", 0) == 0) stage[s] = PoolName(arg(c));
      if (c.rfind("SetProgram(", 0) == 0) program = c.substr(11, c.size() - 12);
      if (c.rfind("DrawIndexedPrimitive(", 0) == 0) {
        out.push_back({programs.count(program) ? programs.at(program) : program, target, stage[0], stage[1]});
        stage2.push_back(stage[2]);
      }
    }
    return out;
  }

  gfx::RecordingDevice dev;
  fxtests::InSampleDir dir;
  Renderer r;
  TextureEntry* scene = nullptr;
  std::vector<std::string> warnings, debug;
  std::vector<std::string> stage2;  // stage 2 at each draw of the last Trace
  std::map<std::string, std::string> programs;  // program handle -> pass name, kept across ClearCalls

  // The pass a technique of `shader` begins (through one draw of it).
  std::string PassOf(Shader& shader, const std::string& technique) {
    Trace();  // learn the programs created so far
    dev.ClearCalls();
    dev.BeginScene();
    shader.Begin(technique);
    if (shader.CommitChanges()) DrawPlane(1.0f);
    shader.End();
    dev.EndScene();
    const std::vector<Draw> t = Trace();
    return t.empty() ? "" : t.back().pass;
  }
};

// How many of the captured lines contain `text`.
int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

std::string GlowXml(const std::string& params) { return "<fx type=\"glow\"><glow>" + params + "</glow></fx>"; }

math::Vector4 ParamVector(const Shader& s, const char* name) {
  math::Vector4 v;
  EXPECT_TRUE(s.effect->GetValue(name, &v.x, sizeof v));
  return v;
}

}  // namespace


// ---- glow ---------------------------------------------------------------------------------

TEST_F(PostTest, GlowPassesForEachShapeWithThreeHalvesOn1280x720) {
  const std::string kGlow0 = "rt16b_bufferGlow0", kGlow1 = "rt16b_bufferGlow1", kScene = "rt16b_buffer0";
  struct Case {
    const char* shape;  // null: no shape element
    const char* technique;
    const char* pass;
  } cases[] = {
      {nullptr, "RenderBlurCross", "BlurCross"}, {"cross", "RenderBlurCross", "BlurCross"},
      {"box", "RenderBlurBox", "BlurBox"},       {"line", "RenderBlurLine", "BlurLine"},
      {"stream", "RenderBlurStream", "BlurStream"}, {"god_rays", "RenderBlurGodRays", "BlurGodRays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape ? c.shape : "(no shape)");
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(std::string("<resdiv>2</resdiv><iter>3</iter><halves>3</halves>") +
                     (c.shape ? std::string("<shape>") + c.shape + "</shape>" : "")),
             {});
    glow.Load();
    ASSERT_NE(glow.GetShader()->effect, nullptr);
    glow.Render();
    const std::string blur = c.pass;
    const std::vector<Draw> expected = {
        {"Plain", kGlow0, kScene},
        {"Blit", "rt16b_buffer0half0", kScene},
        {"Blit", "rt16b_buffer0half1", "rt16b_buffer0half0"},
        {"Blit", "rt16b_buffer0half2", "rt16b_buffer0half1"},
        {blur, kGlow1, kGlow0},
        {blur, kGlow0, kGlow1},
        {blur, kGlow1, kGlow0},
        // The mix reads Glow0 (with an odd iter the pass before the last) and the smallest copy.
        {"GlowMix", kScene, kGlow0, "rt16b_buffer0half2"},
    };
    EXPECT_EQ(Trace(), expected);
    // The technique names of the shape table begin those passes.
    EXPECT_EQ(PassOf(*glow.GetShader(), c.technique), c.pass);
  }
  for (auto [technique, pass] : {std::pair{"RenderPlain", "Plain"}, {"RenderBlit", "Blit"}, {"RenderGlowMix", "GlowMix"}}) {
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(""), {});
    glow.Load();
    EXPECT_EQ(PassOf(*glow.GetShader(), technique), pass);
  }
  struct Size {
    const char* name;
    int w, h;
  } sizes[] = {{"rt16b_bufferGlow0", 640, 360},  {"rt16b_bufferGlow1", 640, 360}, {"rt16b_buffer0half0", 640, 360},
               {"rt16b_buffer0half1", 320, 180}, {"rt16b_buffer0half2", 160, 90}};
  for (const Size& s : sizes) {
    TextureEntry* t = r.FindTexture(s.name);
    ASSERT_NE(t, nullptr) << s.name;
    EXPECT_EQ(t->width, s.w) << s.name;
    EXPECT_EQ(t->height, s.h) << s.name;
    EXPECT_EQ(t->format, gfx::Format::A16B16G16R16F) << s.name;
    EXPECT_TRUE(t->hasDepth) << s.name;
  }
  EXPECT_EQ(r.FindTexture("rt16b_buffer0half3"), nullptr);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PostTest, GlowWithoutHalvesMixesTheSceneAsTheOriginalAndIterZeroMixesTheBrightPass) {
  Probe<EffectGlow> glow;
  glow.Use(GlowXml("<resdiv>4</resdiv><iter>0</iter><halves>0</halves>"), {});
  glow.Load();
  glow.Render();
  const std::vector<Draw> expected = {{"Plain", "rt16b_bufferGlow0", "rt16b_buffer0"},
                                      {"GlowMix", "rt16b_buffer0", "rt16b_bufferGlow0", "rt16b_buffer0"}};
  EXPECT_EQ(Trace(), expected);
  EXPECT_EQ(r.FindTexture("rt16b_bufferGlow0")->width, 320);
  EXPECT_EQ(r.FindTexture("rt16b_bufferGlow0")->height, 180);
}

TEST_F(PostTest, GlowStepGrowsWithTheSquareOfThePassAcrossAndLinearlyDown) {
  struct Case {
    const char* params;
    float x, y;  // g_glowSize of the last of three passes
  } cases[] = {
      // Defaults 1.9 and 0.55: pass 2 is (1.9 + 4 x 0.55, 1.9 + 2 x 0.55).
      {"<size>1280, 720</size>", 4.1f, 3.0f},
      {"<size>640, 360</size><blur_loop_base>1, 2</blur_loop_base><blur_loop_mul>0.5, 0.25</blur_loop_mul>", 1.5f, 1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(std::string("<resdiv>2</resdiv><iter>3</iter>") + c.params), {});
    glow.Load();
    glow.Render();
    const math::Vector4 size = ParamVector(*glow.GetShader(), "g_glowSize");
    EXPECT_FLOAT_EQ(size.x, c.x);
    EXPECT_FLOAT_EQ(size.y, c.y);
  }
}

TEST_F(PostTest, GlowMixParametersAreTintTimesIntensityAndDisplacementWithoutW) {
  Probe<EffectGlow> glow;
  glow.Use(GlowXml("<resdiv>2</resdiv><color>1, 0.5, 0.25</color><intensity>2</intensity><disp>0.1, 0.2, 0.3, 7</disp>"
                   "<iter_brightness_mul>1.5</iter_brightness_mul>"),
           {});
  glow.Load();
  glow.Render();
  const Shader& s = *glow.GetShader();
  const math::Vector4 colour = ParamVector(s, "g_glowColor");
  EXPECT_FLOAT_EQ(colour.x, 2.0f);
  EXPECT_FLOAT_EQ(colour.y, 1.0f);
  EXPECT_FLOAT_EQ(colour.z, 0.5f);
  EXPECT_FLOAT_EQ(colour.w, 2.0f);
  const math::Vector4 disp = ParamVector(s, "g_glowCurrentDisp");
  EXPECT_FLOAT_EQ(disp.z, 0.3f);
  EXPECT_EQ(disp.w, 0.0f);
  EXPECT_FLOAT_EQ(ParamVector(s, "g_glowMulFactor").x, 1.5f);
  // No intensity: the tint is zero, so the mix adds nothing.
  Probe<EffectGlow> dark;
  dark.Use(GlowXml("<resdiv>2</resdiv><color>1, 1, 1, 1</color>"), {});
  dark.Load();
  dark.Render();
  const math::Vector4 zero = ParamVector(*dark.GetShader(), "g_glowColor");
  EXPECT_EQ(zero.x + zero.y + zero.z + zero.w, 0.0f);
}

TEST_F(PostTest, GlowSizesThatCannotBeMadeAreClampedWithOneDebugLine) {
  struct Case {
    const char* what;
    std::string params;
    int glowW, glowH, halves;
    const char* line;  // the debug line, or null
  } cases[] = {
      {"resdiv absent (0)", "<iter>2</iter>", 1280, 720, 0, "resdiv 0 taken as 1"},
      {"negative resdiv", "<resdiv>-3</resdiv><iter>2</iter>", 1280, 720, 0, "resdiv -3 taken as 1"},
      {"resdiv beyond the screen", "<resdiv>5000</resdiv><iter>2</iter>", 1, 1, 0, "resdiv 5000 taken as 720"},
      {"halves past the chain", "<resdiv>2</resdiv><halves>60</halves>", 640, 360, 9, "halves 60 taken as 9"},
      {"halves to size zero", "<resdiv>2</resdiv><halves>12</halves>", 640, 360, 9, "halves 12 taken as 9"},
      {"halves within", "<resdiv>2</resdiv><halves>9</halves>", 640, 360, 9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh pool, so the targets get the sizes of this case.
    for (TextureEntry* t : std::vector<TextureEntry*>(r.renderTargets))
      if (t->name != "rt16b_buffer0")
        while (t) r.ReleaseTexture(t);
    debug.clear();
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(c.params), {});
    glow.Load();
    for (int frame = 0; frame < 3; ++frame) glow.Render();
    TextureEntry* g0 = r.FindTexture("rt16b_bufferGlow0");
    ASSERT_NE(g0, nullptr);
    EXPECT_EQ(g0->width, c.glowW);
    EXPECT_EQ(g0->height, c.glowH);
    int chain = 0;
    while (TextureEntry* t = r.FindTexture(os::Format("rt16b_buffer0half%d", chain))) {
      EXPECT_GE(t->width, 1);
      EXPECT_GE(t->height, 1);
      ++chain;
    }
    EXPECT_EQ(chain, c.halves);
    if (c.halves > 0) {
      const std::vector<Draw> t = Trace();
      EXPECT_EQ(t.back().stage1, os::Format("rt16b_buffer0half%d", c.halves - 1));
    }
    if (c.line) {
      EXPECT_EQ(Count(debug, c.line), 1) << "debug lines: " << ::testing::PrintToString(debug);
    } else {
      EXPECT_EQ(Count(debug, "glow:"), 0);
    }
  }
  EXPECT_EQ(GlowTargetSizes(1280, 720, 3, 0).glowWidth, 426);
  EXPECT_EQ(GlowTargetSizes(1280, 720, 1, 48).halves, 9);
  EXPECT_EQ(GlowTargetSizes(1 << 30, 1 << 30, 1, 100).halves, 30);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PostTest, GlowWithAnUnknownShapeSkipsTheBlurPassesWithOneDebugLine) {
  for (const char* shape : {"Cross", "star", ""}) {
    SCOPED_TRACE(shape);
    debug.clear();
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(std::string("<resdiv>2</resdiv><iter>4</iter><shape>") + shape + "</shape>"), {});
    glow.Load();
    for (int frame = 0; frame < 3; ++frame) glow.Render();
    const std::vector<Draw> expected = {{"Plain", "rt16b_bufferGlow0", "rt16b_buffer0"},
                                        {"GlowMix", "rt16b_buffer0", "rt16b_bufferGlow0", "rt16b_buffer0"}};
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(Count(debug, std::string("unknown shape \"") + shape + "\""), 1) << ::testing::PrintToString(debug);
  }
}

TEST_F(PostTest, GlowWithoutItsChildIsTheLayoutsMissingBox) {
  os::ThrowOnFatal();
  Probe<EffectGlow> glow;
  glow.Use("<fx type=\"glow\"><blow><iter>2</iter></blow></fx>", {});
  glow.Load();
  try {
    glow.Render();
    FAIL() << "a missing glow child must end with the box";
  } catch (const os::FatalError& e) {
    EXPECT_NE(e.text.find("Missing \"glow\""), std::string::npos) << e.text;
  }
  os::SetFatalHandler(nullptr);
}
