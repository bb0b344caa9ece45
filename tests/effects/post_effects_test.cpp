// The post effects (glow, dof, god rays) and the image effect on the recording device:
// which passes run, what each reads and writes, target sizes, state tables and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
#include "effects/effect_kuva.h"
#include "effects_test_support.h"
#include "platform/gfx/recording_device.h"
#include "render/transforms.h"
#include "support/recorded_calls.h"
#include "support/recording_renderer.h"

namespace {

using fxtests::ParamVector;
using fxtests::Probe;

// One draw of a trace: the pass (by the name of its pass in the effect file), the target
// at index 0 and the textures on stages 0 and 1, all by pool name.
struct Draw {
  // The default for stage 1 lets an expected draw be written with three values, which then also
  // asserts that nothing is bound there.
  std::string pass, target, stage0, stage1 = "null";
  bool operator==(const Draw&) const = default;
};
// Lets gtest print a failed trace as readable passes instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Draw& d) {
  return o << d.pass << " -> " << d.target << " <- " << d.stage0 << ", " << d.stage1;
}

// Fixture for a 1280 x 720 screen at 16:9. It gives the effects a scene target in the pool,
// collects debug lines, and turns the device's call log into a list of draws that a test can
// compare with one EXPECT_EQ.
class PostTest : public fxtests::RecordingEffectTest {
 protected:
  PostTest() : RecordingEffectTest(1280, 720, 16.0f / 9.0f) {}
  void SetUp() override {
    // Installed before the base SetUp so that lines written during it are captured too. The lambda
    // holds this fixture's pointer, so TearDown has to take it out again.
    os::SetDebugSink([this](std::string_view line) { debug.emplace_back(line); });
    RecordingEffectTest::SetUp();
    // A fatal gtest failure only leaves the function it happens in, so the base SetUp can return
    // here after failing. The target below must not be made on a half-built renderer.
    if (HasFatalFailure()) return;
    // The effects find the scene by this pool name, so the name is part of the setup and the
    // traces below refer to it.
    scene = r.CreateRenderTarget(r.width, r.height, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  }
  void TearDown() override {
    // The sink captures the fixture, so it is removed before the fixture is destroyed; a later
    // debug line would otherwise write into a dead vector.
    os::SetDebugSink({});
    RecordingEffectTest::TearDown();
  }

  // Maps a device handle to the name of the pool entry that owns the texture, searching render
  // targets first and then loaded textures. A handle found in neither list comes back unchanged,
  // so a failed comparison still shows what was bound.
  std::string PoolName(const std::string& handle) const {
    for (const auto* list : {&r.renderTargets, &r.textures})
      for (const auto& e : *list)
        if (dev.Name(e->texture) == handle) return e->name;
    return handle;
  }

  // The colour target of index 0 bound last ("" when none was).
  std::string LastTarget() const {
    // Walks the whole log and overwrites the result on each match, so the last bind wins. Binds to
    // other target indices are passed over by the check on the first argument.
    std::string target;
    for (const std::string& line : dev.Calls()) {
      const RecordedCall c = ParseCall(line);
      if (c.op == "SetRenderTarget" && c.args.size() == 2 && c.args[0] == "0") target = c.args[1];
    }
    return target;
  }

  // The draws since the last BeginScene.
  std::vector<Draw> Trace() {
    // Trace has two side effects: it refills stage2 with one entry per returned draw, and it adds
    // newly created programs to the map. Tests that read stage2 must call Trace first, even if
    // they drop its result.
    stage2.clear();
    const auto& calls = dev.Calls();
    // The creation calls are read from the whole log, while the returned index marks where the
    // last scene starts.
    const size_t begin = fxtests::LearnPasses(calls, &programs);
    // What was set before the scene began does not count.
    std::vector<Draw> out;
    for (const StatesAtDraw& d : DrawStates({calls.begin() + static_cast<std::ptrdiff_t>(begin), calls.end()})) {
      // A stage with no entry for this draw becomes "null", the same text as the default in Draw,
      // so unbound stages compare equal to expectations that leave them out.
      auto stage = [&](int s) { return d.textures.count(s) ? PoolName(d.textures.at(s)) : std::string("null"); };
      const std::string target = d.target == "backbuffer" ? d.target : PoolName(d.target);
      // A program that was never learned keeps its raw handle as the pass name, so it shows up as
      // a mismatch instead of vanishing from the trace.
      out.push_back({programs.count(d.program) ? programs.at(d.program) : d.program, target, stage(0), stage(1)});
      stage2.push_back(stage(2));
    }
    return out;
  }

  TextureEntry* scene = nullptr;
  std::vector<std::string> debug;
  std::vector<std::string> stage2;  // stage 2 at each draw of the last Trace
  std::map<std::string, std::string> programs;  // program handle -> pass name, kept across ClearCalls

  // The pass a technique of `shader` begins (through one draw of it).
  std::string PassOf(Shader& shader, const std::string& technique) {
    // ClearCalls below wipes the log that links programs to pass names, so they must be stored in
    // the map before that. It also means a test has to compare its own Trace before it calls
    // PassOf.
    Trace();  // learn the programs created so far
    dev.ClearCalls();
    dev.BeginScene();
    shader.Begin(technique);
    // If the changes cannot be committed nothing is drawn, the trace is empty and the result is
    // "", which matches none of the pass names the tests expect.
    if (shader.CommitChanges()) DrawPlane(1.0f);
    shader.End();
    dev.EndScene();
    const std::vector<Draw> t = Trace();
    return t.empty() ? "" : t.back().pass;
  }
};

// How many of the captured lines contain `text`.
int Count(const std::vector<std::string>& lines, const std::string& text) {
  // Counts lines, not occurrences: a line that holds the text twice still adds 1. Tests use it to
  // show that a message appears once over several frames.
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

std::string GlowXml(const std::string& params) { return "<fx type=\"glow\"><glow>" + params + "</glow></fx>"; }

}  // namespace


// ---- glow ---------------------------------------------------------------------------------

TEST_F(PostTest, GlowPassesForEachShapeWithThreeHalvesOn1280x720) {
  // With iter 3 the blur goes Glow0 to Glow1, back to Glow0, then to Glow1 again. With halves 3
  // the scene is copied down a chain in which each copy reads the one before it.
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
    // A null shape leaves the element out altogether, which selects the cross blur. That differs
    // from an empty shape element, which a later test treats as unknown.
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
  // The three techniques outside the shape table are checked the same way, each on a new effect
  // with an empty glow element.
  for (auto [technique, pass] : {std::pair{"RenderPlain", "Plain"}, {"RenderBlit", "Blit"}, {"RenderGlowMix", "GlowMix"}}) {
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(""), {});
    glow.Load();
    EXPECT_EQ(PassOf(*glow.GetShader(), technique), pass);
  }
  // The glow targets are the screen divided by resdiv: 1280 / 2 by 720 / 2. The chain halves from
  // the scene itself, so copy 0 is 640 x 360, copy 1 is 320 x 180 and copy 2 is 160 x 90.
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
  // Three halves make copies 0 to 2 and no more.
  EXPECT_EQ(r.FindTexture("rt16b_buffer0half3"), nullptr);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PostTest, GlowWithoutHalvesMixesTheSceneAsTheOriginalAndIterZeroMixesTheBrightPass) {
  Probe<EffectGlow> glow;
  glow.Use(GlowXml("<resdiv>4</resdiv><iter>0</iter><halves>0</halves>"), {});
  glow.Load();
  glow.Render();
  // With iter 0 the mix reads Glow0 just as the bright pass left it. With no halves there is no
  // small copy, and stage 1 gets the scene target in its place. The sizes follow from resdiv 4:
  // 1280 / 4 = 320 and 720 / 4 = 180.
  const std::vector<Draw> expected = {{"Plain", "rt16b_bufferGlow0", "rt16b_buffer0"},
                                      {"GlowMix", "rt16b_buffer0", "rt16b_bufferGlow0", "rt16b_buffer0"}};
  EXPECT_EQ(Trace(), expected);
  EXPECT_EQ(r.FindTexture("rt16b_bufferGlow0")->width, 320);
  EXPECT_EQ(r.FindTexture("rt16b_bufferGlow0")->height, 180);
}

TEST_F(PostTest, GlowStepGrowsWithTheSquareOfThePassAcrossAndLinearlyDown) {
  // Passes count from 0, so the last of three is pass 2: x is base + 2 x 2 x mul and y is base + 2
  // x mul. The second case gives 1 + 4 x 0.5 = 3 and 2 + 2 x 0.25 = 2.5, and its size of half 1280
  // x 720 halves both to 1.5 and 1.25.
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
    // Each blur pass overwrites the same parameter, so what can be read after the render is the
    // step of the last pass.
    const math::Vector4 size = ParamVector(*glow.GetShader(), "g_glowSize");
    EXPECT_FLOAT_EQ(size.x, c.x);
    EXPECT_FLOAT_EQ(size.y, c.y);
  }
}

TEST_F(PostTest, GlowMixParametersAreTintTimesIntensityAndDisplacementWithoutW) {
  Probe<EffectGlow> glow;
  // The colour has three numbers and the displacement four, to pin down both treatments of w: a
  // missing colour w counts as 1 and is then multiplied by the intensity, while a given
  // displacement w of 7 is dropped.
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
  // 1 x 2: the intensity scales w along with the other components.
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
  // Limits for a 1280 x 720 screen: resdiv may go up to the shorter side, where 1280 / 720 and 720
  // / 720 both come to 1 in whole numbers. The chain may hold 9 copies, since 720 halved 9 times
  // is still 1 and a tenth halving would give 0.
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
    std::vector<TextureEntry*> pool;
    // The pointers are copied out first because releasing a target changes the pool, which must
    // not happen while it is being iterated.
    for (const auto& e : r.renderTargets) pool.push_back(e.get());
    // ReleaseTexture takes the pointer by reference and clears it, which is what ends the inner
    // loop. The scene target is spared because the fixture and the effects still use it.
    for (TextureEntry* t : pool)
      if (t->name != "rt16b_buffer0")
        while (t) r.ReleaseTexture(t);
    debug.clear();
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(c.params), {});
    glow.Load();
    // Three frames show that the debug line is written once per effect and not once per frame.
    for (int frame = 0; frame < 3; ++frame) glow.Render();
    TextureEntry* g0 = r.FindTexture("rt16b_bufferGlow0");
    ASSERT_NE(g0, nullptr);
    EXPECT_EQ(g0->width, c.glowW);
    EXPECT_EQ(g0->height, c.glowH);
    // The copies are numbered from 0 without gaps, so probing names until one is missing gives the
    // length of the chain. This works only because the pool was emptied of the previous case's
    // copies.
    int chain = 0;
    while (TextureEntry* t = r.FindTexture(os::Format("rt16b_buffer0half%d", chain))) {
      EXPECT_GE(t->width, 1);
      EXPECT_GE(t->height, 1);
      ++chain;
    }
    EXPECT_EQ(chain, c.halves);
    if (c.halves > 0) {
      // The last draw is the mix, and it must read the smallest copy of the clamped chain, for
      // example number 8 when 60 halves become 9.
      const std::vector<Draw> t = Trace();
      EXPECT_EQ(t.back().stage1, os::Format("rt16b_buffer0half%d", c.halves - 1));
    }
    if (c.line) {
      EXPECT_EQ(Count(debug, c.line), 1) << "debug lines: " << ::testing::PrintToString(debug);
    } else {
      // A request within the limits writes no line with the effect's prefix at all.
      EXPECT_EQ(Count(debug, "glow:"), 0);
    }
  }
  // The size function is also called directly: 1280 / 3 is cut down to 426, and a side of 2 to the
  // power of 30 reaches 1 after 30 halvings, so a request for 100 stops there.
  EXPECT_EQ(GlowTargetSizes(1280, 720, 3, 0).glowWidth, 426);
  EXPECT_EQ(GlowTargetSizes(1280, 720, 1, 48).halves, 9);
  EXPECT_EQ(GlowTargetSizes(1 << 30, 1 << 30, 1, 100).halves, 30);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PostTest, GlowWithAnUnknownShapeSkipsTheBlurPassesWithOneDebugLine) {
  // Shape names are case-sensitive, so "Cross" is as unknown as "star". An empty element is
  // unknown too and does not fall back to the cross blur of an absent one.
  for (const char* shape : {"Cross", "star", ""}) {
    SCOPED_TRACE(shape);
    debug.clear();
    Probe<EffectGlow> glow;
    glow.Use(GlowXml(std::string("<resdiv>2</resdiv><iter>4</iter><shape>") + shape + "</shape>"), {});
    glow.Load();
    for (int frame = 0; frame < 3; ++frame) glow.Render();
    // Bright pass and mix still run, so the mix reads the unblurred Glow0 even though iter is 4.
    // Trace covers only the last scene, so three frames still give one pair of draws.
    const std::vector<Draw> expected = {{"Plain", "rt16b_bufferGlow0", "rt16b_buffer0"},
                                        {"GlowMix", "rt16b_buffer0", "rt16b_bufferGlow0", "rt16b_buffer0"}};
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(Count(debug, std::string("unknown shape \"") + shape + "\""), 1) << ::testing::PrintToString(debug);
  }
}

TEST_F(PostTest, GlowWithoutItsChildIsTheLayoutsMissingBox) {
  // Turns the fatal box into an exception that the test can catch; the handler is put back at the
  // end for the tests that follow.
  os::ThrowOnFatal();
  Probe<EffectGlow> glow;
  glow.Use("<fx type=\"glow\"><blow><iter>2</iter></blow></fx>", {});
  // Load stands outside the try block on purpose: the layout's children are looked up by Render,
  // and a box during Load would fail the test as an uncaught exception.
  glow.Load();
  try {
    glow.Render();
    FAIL() << "a missing glow child must end with the box";
  } catch (const os::FatalError& e) {
    EXPECT_NE(e.text.find("Missing \"glow\""), std::string::npos) << e.text;
  }
  os::SetFatalHandler(nullptr);
}

// ---- dof and god rays ---------------------------------------------------------------------

namespace {
// The type serves both as the fx type and as the name of the child element. The extra text goes
// inside that child, after the numbers, which is where the free texture and param entries are
// read.
std::string PingPongXml(const char* type, int loops, const std::string& extra = "") {
  return os::Format("<fx type=\"%s\"><%s><blur_loops>%d</blur_loops><blur_strength>1</blur_strength>"
                    "<blur_strength_loop_add>0.5</blur_strength_loop_add><current_pixel_weight>0.75</current_pixel_weight>",
                    type, type, loops) +
         extra + os::Format("</%s></fx>", type);
}
}  // namespace

TEST_F(PostTest, DofAlternatesBetweenTheSceneAndTemp0AndEndsWithTheSceneBound) {
  const std::string kScene = "rt16b_buffer0", kTemp = "rt16b_bufferTemp0";
  // Both directions sample the depth buffer on stage 1; only target and source swap places.
  const Draw toTemp{"Dof", kTemp, kScene, "rt16b_depth"}, toScene{"Dof", kScene, kTemp, "rt16b_depth"};
  struct Case {
    int loops;
    std::vector<Draw> expected;
    // The value -1 marks a case without passes, where no strength is checked. Four loops end at 1
    // + 3 x 0.5 = 2.5.
    float lastStrength;  // linear growth: 1 + (loops - 1) x 0.5
  } cases[] = {
      {0, {}, -1.0f},
      {1, {toTemp}, 1.0f},
      {4, {toTemp, toScene, toTemp, toScene}, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    Probe<EffectDof> dof;
    dof.Use(PingPongXml("dof", c.loops), {});
    dof.Load();
    ASSERT_NE(dof.GetShader()->effect, nullptr);
    dof.Render();
    EXPECT_EQ(Trace(), c.expected);
    // The scene has to be bound at the end in each case, including one loop, whose only pass
    // writes Temp0, and zero loops, which draw nothing.
    EXPECT_EQ(LastTarget(), dev.Name(scene->texture));
    if (c.lastStrength > 0) {
      EXPECT_FLOAT_EQ(ParamVector(*dof.GetShader(), "g_blur_strength").x, c.lastStrength);
    }
    // Checked for zero loops as well: the weight is there even when no pass uses it.
    EXPECT_FLOAT_EQ(ParamVector(*dof.GetShader(), "g_current_pixel_weight").x, 0.75f);
  }
  TextureEntry* temp = r.FindTexture("rt16b_bufferTemp0");
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->width, 1280);
  EXPECT_EQ(temp->height, 720);
  EXPECT_TRUE(temp->hasDepth);
}

TEST_F(PostTest, GodRaysDrawTheSourceSmearItPingPongAndAddTempBackOntoTheScene) {
  const std::string kScene = "rt16b_buffer0", kTemp = "rt16b_bufferTemp0", kBack = "rt16b_bufferTempBack";
  // Stage 0 is "g_tDiffuse", stage 1 "g_tDepth"; a pass binds only what it samples.
  const Draw back{"Back", kBack, "null", "rt16b_depth"};
  // The smear starts from TempBack, so odd passes write Temp0 and even passes write TempBack. The
  // mix reads TempBack whatever the count: with 3 loops that is the result of pass 2, with 4 loops
  // that of pass 4.
  const Draw toTemp{"Radial", kTemp, kBack}, toBack{"Radial", kBack, kTemp};
  const Draw mix{"Mix", kScene, kBack};
  struct Case {
    int loops;
    std::vector<Draw> expected;
    // The value -1 again marks a case without smear passes. Three loops give 1 + 4 x 0.5 = 3 and
    // four give 1 + 9 x 0.5 = 5.5, where linear growth would give 2 and 2.5.
    float lastStrength;  // squared growth: 1 + (loops - 1)^2 x 0.5
  } cases[] = {
      {0, {back, mix}, -1.0f},
      {1, {back, toTemp, mix}, 1.0f},
      {3, {back, toTemp, toBack, toTemp, mix}, 3.0f},
      {4, {back, toTemp, toBack, toTemp, toBack, mix}, 5.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    Probe<EffectGodRay> rays;
    rays.Use(PingPongXml("godray", c.loops), {});
    rays.Load();
    ASSERT_NE(rays.GetShader()->effect, nullptr);
    rays.Render();
    EXPECT_EQ(Trace(), c.expected);
    if (c.lastStrength > 0) {
      EXPECT_FLOAT_EQ(ParamVector(*rays.GetShader(), "g_blur_strength").x, c.lastStrength);
    }
    // The mix is additive; blending is off again afterwards.
    EXPECT_EQ(dev.GetRenderState(gfx::RenderState::AlphaBlendEnable), 0u);
    // The device only knows its current state, which is already reset here, so the blend setup of
    // the mix is taken from the states recorded at the last draw.
    const std::vector<StatesAtDraw> draws = DrawStates(dev.Calls());
    ASSERT_FALSE(draws.empty());
    const StatesAtDraw& mix = draws.back();
    EXPECT_EQ(mix.State("AlphaBlendEnable"), 1u);
    EXPECT_EQ(mix.State("SrcBlend"), static_cast<uint32_t>(gfx::Blend::One));
    EXPECT_EQ(mix.State("DestBlend"), static_cast<uint32_t>(gfx::Blend::One));
    EXPECT_EQ(mix.target, dev.Name(scene->texture));
    EXPECT_EQ(LastTarget(), dev.Name(scene->texture));
  }
  // Temp1 appears in none of the expected traces, yet it must exist in the pool along with
  // TempBack.
  for (const char* name : {"rt16b_bufferTempBack", "rt16b_bufferTemp1"}) EXPECT_NE(r.FindTexture(name), nullptr) << name;
}

TEST_F(PostTest, FreeShaderInputsTakeImagesTargetsAndVectorsAndLeaveUnknownTexturesUnset) {
  // The entries cover a render target by pool name, a second entry for the same input whose image
  // does not load, a vector, a param without a value and a name the effect file does not have. The
  // last must be ignored without ending the render.
  const std::string inputs =
      "<texture><shader_name>g_tScene</shader_name><file>rt16b_buffer0</file></texture>"
      "<texture><shader_name>g_tScene</shader_name><file>images/none.png</file></texture>"
      "<param><shader_name>g_rayColor</shader_name><value>0.5, 0.25, 2, 3</value></param>"
      "<param><shader_name>g_raySource</shader_name></param>"
      "<param><shader_name>g_notInTheFile</shader_name><value>1</value></param>";
  Probe<EffectGodRay> rays;
  rays.Use(PingPongXml("godray", 2, inputs), {});
  rays.Load();
  for (int frame = 0; frame < 3; ++frame) rays.Render();
  // g_tScene is on stage 2: the scene target, kept after the image that does not load.
  Trace();
  ASSERT_FALSE(stage2.empty());
  EXPECT_EQ(stage2.front(), "rt16b_buffer0");
  const Shader& s = *rays.GetShader();
  const math::Vector4 colour = ParamVector(s, "g_rayColor");
  EXPECT_EQ(colour.x, 0.5f);
  EXPECT_EQ(colour.w, 4.0f);  // a value's layer adds onto w = 1
  // Without a value element the parameter gets the plain default (0, 0, 0, 1).
  const math::Vector4 source = ParamVector(s, "g_raySource");
  EXPECT_EQ(source.x, 0.0f);
  EXPECT_EQ(source.w, 1.0f);
  EXPECT_EQ(Count(debug, "texture \"images/none.png\" for \"g_tScene\""), 1) << ::testing::PrintToString(debug);

  // An image file by name.
  Probe<EffectDof> dof;
  // Names an input that the effect binds itself, to show that the entry from the layout wins over
  // the built-in depth texture.
  dof.Use(PingPongXml("dof", 1, "<texture><shader_name>g_tDepth</shader_name><file>textures/loading.png</file></texture>"), {});
  dof.Load();
  dof.Render();
  const std::vector<Draw> t = Trace();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].stage1, "textures/loading.png") << "g_tDepth (stage 1) is the image instead of the G-buffer depth";
}

TEST_F(PostTest, MissingChildrenAndTextsOfDofAndGodRaysAreTheLayoutsMissingBox) {
  os::ThrowOnFatal();
  struct Case {
    const char* what;
    std::string xml;
    bool godray;
    const char* missing;
  } cases[] = {
      {"no dof child", "<fx type=\"dof\"><godray><blur_loops>1</blur_loops></godray></fx>", false, "Missing \"dof\""},
      {"no godray child", "<fx type=\"godray\"><dof><blur_loops>1</blur_loops></dof></fx>", true, "Missing \"godray\""},
      {"texture without shader_name", PingPongXml("dof", 1, "<texture><file>rt16b_buffer0</file></texture>"), false,
       "Missing \"shader_name\""},
      {"texture without file", PingPongXml("godray", 1, "<texture><shader_name>g_tScene</shader_name></texture>"), true,
       "Missing \"file\""},
      {"param without shader_name", PingPongXml("godray", 1, "<param><value>1</value></param>"), true,
       "Missing \"shader_name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Use belongs to the probe type and not to Effect, so each branch calls it before the pointer
    // is moved into the base class. From there both effects share one path.
    std::unique_ptr<Effect> effect;
    if (c.godray) {
      auto p = std::make_unique<Probe<EffectGodRay>>();
      p->Use(c.xml, {});
      effect = std::move(p);
    } else {
      auto p = std::make_unique<Probe<EffectDof>>();
      p->Use(c.xml, {});
      effect = std::move(p);
    }
    // As with the glow, loading must succeed; the box is expected from Render alone.
    effect->Load();
    try {
      effect->Render();
      ADD_FAILURE() << "expected the box";
    } catch (const os::FatalError& e) {
      EXPECT_NE(e.text.find(c.missing), std::string::npos) << e.text;
    }
  }
  os::SetFatalHandler(nullptr);
}

TEST_F(PostTest, ShaderReloadGivesDofAndGodRaysAFreshEffectAndLeavesGlowAndKuvaAlone) {
  Probe<EffectDof> dof;
  Probe<EffectGodRay> rays;
  Probe<EffectGlow> glow;
  Probe<EffectKuva> kuva;
  dof.Use(PingPongXml("dof", 1), {});
  rays.Use(PingPongXml("godray", 1), {});
  glow.Use(GlowXml(""), {});
  kuva.Use("<fx type=\"kuva\"></fx>", {});
  // The accessor is a function because there is no shader to fetch until Load has run, and a
  // reload may replace the object, so a pointer kept from before could be stale.
  struct Case {
    Effect* effect;
    std::function<Shader*()> shader;
    const char* param;
    float fileDefault;  // what the effect file gives the parameter; -1: the value set stays
  } cases[] = {
      {&dof, [&] { return dof.GetShader(); }, "g_blur_strength", 4.0f},
      {&rays, [&] { return rays.GetShader(); }, "g_blur_strength", 1.0f},
      {&glow, [&] { return glow.GetShader(); }, "g_glowMulFactor", -1.0f},
      {&kuva, [&] { return kuva.GetShader(); }, "g_windowWidth", -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    c.effect->Load();
    ASSERT_NE(c.shader()->effect, nullptr);
    // 99 serves as a marker. If a new effect was created the parameter is back at the file's
    // default; if the old one was kept it still reads 99. No Render follows the reload, since dof
    // and god rays would write their own blur strength over it.
    c.shader()->effect->SetFloat(c.param, 99.0f);
    c.effect->ReloadShaders();
    ASSERT_NE(c.shader(), nullptr);
    ASSERT_NE(c.shader()->effect, nullptr);
    EXPECT_EQ(ParamVector(*c.shader(), c.param).x, c.fileDefault < 0 ? 99.0f : c.fileDefault);
  }
}

// ---- kuva ---------------------------------------------------------------------------------

namespace {
// Leaves out the blend element, so callers must pass one in the params: a visible image without it
// ends in the fatal box.
std::string Image(const std::string& params) {
  return "<image><file>textures/loading.png</file><scale>1, 1, 1</scale>" + params + "</image>";
}
std::string KuvaXml(const std::string& images) { return "<fx type=\"kuva\">" + images + "</fx>"; }
}  // namespace

TEST_F(PostTest, KuvaBlendModeDepthSwitchAndTechniqueTables) {
  const uint32_t srcAlpha = static_cast<uint32_t>(gfx::Blend::SrcAlpha), one = static_cast<uint32_t>(gfx::Blend::One),
                 inv = static_cast<uint32_t>(gfx::Blend::InvSrcAlpha);
  // Names are case-sensitive: "Add" and "ADDNA" leave blending off, and "Line" draws the plain
  // pass. Both depth switches default to 1 and are on only when the whole part of the number is 1,
  // so 1.7 is on while 2 is off.
  struct Case {
    std::string params;
    uint32_t blend, src, dst, zwrite, zenable;
    const char* pass;
  } cases[] = {
      {"<blend>add</blend>", 1, srcAlpha, one, 1, 1, "Plain"},
      {"<blend>addna</blend><blur>line</blur>", 1, one, one, 1, 1, "Line"},
      {"<blend>normal</blend><blur>line_disp</blur><zwrite>0</zwrite>", 1, srcAlpha, inv, 0, 1, "LineDisp"},
      {"<blend>Add</blend><blur>line_disp_rgb</blur><zwrite>2</zwrite><zenable>0</zenable>", 0, srcAlpha, inv, 0, 0,
       "LineDispRGB"},
      {"<blend>none</blend><blur>xy</blur><zwrite>1</zwrite><zenable>1.7</zenable>", 0, srcAlpha, inv, 1, 1, "XY"},
      {"<blend>ADDNA</blend><blur>xy_disp_rgb</blur><zenable>2</zenable>", 0, srcAlpha, inv, 1, 0, "XYDispRGB"},
      {"<blend>add</blend><blur>Line</blur>", 1, srcAlpha, one, 1, 1, "Plain"},
  };
  std::string images;
  // All the cases become images of one effect, so draw i belongs to case i, and each image has to
  // replace the states left by the one before it.
  for (const Case& c : cases) images += Image("<setcamera>1</setcamera>" + c.params);
  Probe<EffectKuva> kuva;
  kuva.Use(KuvaXml(images), {});
  kuva.Load();
  ASSERT_NE(kuva.GetShader()->effect, nullptr);
  kuva.Render();
  const std::vector<Draw> t = Trace();
  ASSERT_EQ(t.size(), std::size(cases));
  const std::vector<StatesAtDraw> at = DrawStates(dev.Calls());
  // Trace looks at the last scene and DrawStates at the whole log. Equal counts show that both
  // lists hold the same draws, so one index can serve for both.
  ASSERT_EQ(at.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.params);
    EXPECT_EQ(t[i].pass, c.pass);
    EXPECT_EQ(t[i].stage0, "textures/loading.png");
    EXPECT_EQ(at[i].State("AlphaBlendEnable"), c.blend);
    EXPECT_EQ(at[i].State("SrcBlend"), c.src);
    EXPECT_EQ(at[i].State("DestBlend"), c.dst);
    EXPECT_EQ(at[i].State("ZWriteEnable"), c.zwrite);
    EXPECT_EQ(at[i].State("ZEnable"), c.zenable);
  }
  // The table is also asked directly. An empty name and one in the wrong case both give the plain
  // technique.
  for (auto [blur, technique] : {std::pair{"line", "RenderBlurLine"}, {"line_disp", "RenderBlurLineDisp"},
                                  {"line_disp_rgb", "RenderBlurLineDispRGB"}, {"xy", "RenderBlurXY"},
                                  {"xy_disp_rgb", "RenderBlurXYDispRGB"}, {"", "Render"}, {"XY", "Render"}})
    EXPECT_STREQ(KuvaTechnique(blur), technique) << blur;
}

TEST_F(PostTest, KuvaHiddenImageStillSetsTheDepthSwitches) {
  Probe<EffectKuva> kuva;
  // The hidden image has neither file nor blend, which would be fatal for a visible one. The first
  // image leaves both depth switches at their default of 1, so the zeros checked below can only
  // come from the hidden one.
  kuva.Use(KuvaXml(Image("<blend>add</blend>") + "<image hide=\"1\"><zwrite>0</zwrite><zenable>0</zenable></image>"), {});
  kuva.Load();
  kuva.Render();
  EXPECT_EQ(Trace().size(), 1u);
  EXPECT_EQ(dev.GetRenderState(gfx::RenderState::ZWriteEnable), 0u);
  EXPECT_EQ(dev.GetRenderState(gfx::RenderState::ZEnable), 0u);
}

TEST_F(PostTest, KuvaSetCameraPlacesTheQuadInTheFixedCameraWhateverTheSceneCamera) {
  const std::string placed = "<position>1, 2, 3</position><scale>2, 1, 1</scale><rotate>0, 0, 30</rotate>";
  Probe<EffectKuva> kuva;
  // The value 0.4 has a whole part of 0 and so means the scene camera, while 1 selects the fixed
  // one.
  kuva.Use(KuvaXml(Image("<blend>add</blend><setcamera>1</setcamera>" + placed) +
                   Image("<blend>add</blend><setcamera>0.4</setcamera>" + placed)),
           {});
  kuva.Load();
  // Both kinds of image use this 90 degree projection. The scene camera's own field of view is set
  // to 0.25 below, so a matrix built from it would not match.
  const math::Matrix proj = math::MatrixPerspectiveFovLH(math::kPi / 2, 16.0f / 9.0f, 1.0f, 10000.0f);
  math::Matrix world;
  const math::Vector3 p{1, 2, 3}, s{2, 1, 1}, rot{0, 0, 30};
  ComposeTransform(world, &p, &s, &rot);
  // The fixed camera stands 7.5 units in front of the origin and looks along +z.
  const math::Matrix fixedView = math::MatrixLookAtLH({0, 0, -7.5f}, {0, 0, 0}, {0, 1, 0});
  struct Cam {
    math::Vector3 eye, at;
  } cams[] = {{{0, 0, -20}, {0, 0, 0}}, {{5, 3, 1}, {0, 1, 9}}};
  // Two different scene cameras: the matrix of the fixed image must come out the same for both,
  // while that of the other image has to follow the camera.
  for (const Cam& cam : cams) {
    ResetSceneState();
    sceneCamera.eye = cam.eye;
    sceneCamera.lookAt = cam.at;
    sceneCamera.up = {0, 1, 0};
    sceneCamera.fov = 0.25f;
    // The first image alone: its matrix is the one left in the effect after a render of it.
    std::vector<math::Matrix> seen;
    for (int only = 0; only < 2; ++only) {
      Probe<EffectKuva> one;
      one.Use(KuvaXml(std::string("<image><file>textures/loading.png</file><blend>add</blend><setcamera>") +
                      (only ? "0.4" : "1") + "</setcamera>" + placed + "</image>"),
              {});
      one.Load();
      one.Render();
      math::Matrix m;
      ASSERT_TRUE(one.GetShader()->effect->GetValue("g_mWorldViewProjection", &m.m[0][0], sizeof m.m));
      seen.push_back(m);
    }
    // Vectors are rows here, so the order is world, then view, then projection.
    const math::Matrix fixed = world * fixedView * proj;
    const math::Matrix scene = world * sceneCamera.ViewMatrix() * proj;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(seen[0].m[r][c], fixed.m[r][c], 1e-4f) << r << "," << c;
        EXPECT_NEAR(seen[1].m[r][c], scene.m[r][c], 1e-4f) << r << "," << c;
      }
  }
  // Absent texture-coordinate values: scale 1, offset (0, 0, 0, 1).
  kuva.Render();
  const math::Vector4 ofs = ParamVector(*kuva.GetShader(), "g_texCoordOfs");
  const math::Vector4 scale = ParamVector(*kuva.GetShader(), "g_texCoordScale");
  EXPECT_EQ(ofs.x + ofs.y + ofs.z, 0.0f);
  EXPECT_EQ(ofs.w, 1.0f);
  // The four components are 1 each.
  EXPECT_EQ(scale.x + scale.y + scale.z + scale.w, 4.0f);
}

TEST_F(PostTest, KuvaImageThatDoesNotLoadIsSkippedAndAMissingFileOrBlendIsTheBox) {
  Probe<EffectKuva> kuva;
  kuva.Use(KuvaXml("<image><file>images/none.png</file><blend>add</blend></image>" + Image("<blend>add</blend>")), {});
  kuva.Load();
  // The message must appear once in three frames, while the skipped image is passed over in each
  // of them.
  for (int frame = 0; frame < 3; ++frame) kuva.Render();
  EXPECT_EQ(Trace().size(), 1u) << "the second image still draws";
  EXPECT_EQ(Count(debug, "kuva: image \"images/none.png\" did not load"), 1) << ::testing::PrintToString(debug);

  // Switched on only now, after the part that must run without any box.
  os::ThrowOnFatal();
  // Each layout lacks exactly one required element, so the text of the box shows which lookup
  // failed.
  for (auto [xml, missing] : {std::pair{KuvaXml("<image><blend>add</blend></image>"), "Missing \"file\""},
                              {KuvaXml("<image><file>textures/loading.png</file></image>"), "Missing \"blend\""}}) {
    Probe<EffectKuva> bad;
    bad.Use(xml, {});
    bad.Load();
    try {
      bad.Render();
      ADD_FAILURE() << "expected the box for " << xml;
    } catch (const os::FatalError& e) {
      EXPECT_NE(e.text.find(missing), std::string::npos) << e.text;
    }
  }
  os::SetFatalHandler(nullptr);
}
