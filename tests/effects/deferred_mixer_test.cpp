// The deferred mixer on the recording device: noise bytes, targets, pass order, blur steps,
// light quads and bad input.
#include "effects/effect_deferred_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "core/random.h"
#include "effects_test_support.h"
#include "platform/gfx/recording_device.h"
#include "support/recorded_calls.h"
#include "support/reference_random.h"
#include "support/recording_renderer.h"

namespace {

using fxtests::ParamMatrix;
using fxtests::ParamVector;
using fxtests::Probe;

// A mixer element with one `dfmix` child; `extra` adds or overrides parameters.
std::string MixerXml(const std::string& params, const std::string& maps = "<ambience_map>textures/loading.png</ambience_map>"
                                                                           "<env_map>textures/loading.png</env_map>") {
  // The fixed tail sets ambience and the occlusion's area, power and darkness, and the tests here
  // pass none of those in `params`, so no element is given twice. `maps` replaces both map
  // elements together: a test that wants one bad map must name the other one too.
  return "<fx type=\"dfmix\"><dfmix>" + params + maps +
         "<ambience>1</ambience><ao_area>2</ao_area><ao_pow>1</ao_pow><ao_darkness>1</ao_darkness></dfmix></fx>";
}

// The fixture's 1280 x 720 screen is an input to the expected values below: target sizes are this
// size over a divisor, and light quads are whole pixels over it. Changing the default means
// working those numbers out again.
class MixerTest : public fxtests::RecordingEffectTest {
 protected:
  explicit MixerTest(uint32_t w = 1280, uint32_t h = 720) : RecordingEffectTest(w, h, 16.0f / 9.0f) {}

  // What each draw and clear of the last Render did, as "<pass> -> <target 0>" (with
  // " <- <stage 4>" for the passes that read the occlusion). Passes are named by the pass
  // names of the effect file, targets by their pool names.
  std::vector<std::string> Trace() const {
    // The trace is rebuilt by replaying the recorded calls: the latest target 0, stage 4 texture
    // and program are remembered, and each clear or draw writes a line from what is bound at that
    // moment. `names` turns the device's texture names into pool names, and `programs` turns
    // program handles into pass names.
    std::map<std::string, std::string> programs, names;
    for (const auto& e : r.renderTargets) names[dev.Name(e->texture)] = e->name;
    // A handle that is not in the pool is returned as it is. The count check comes first because
    // operator[] alone would insert an empty name for it.
    auto name = [&](const std::string& handle) { return names.count(handle) ? names[handle] : handle; };
    const auto& calls = dev.Calls();
    const size_t begin = fxtests::LearnPasses(calls, &programs);
    // These hold until the first matching call at or after `begin`; anything bound earlier is not
    // seen by the replay.
    std::string target0 = "backbuffer", stage4 = "null", program;
    std::vector<std::string> out;
    for (size_t i = begin; i < calls.size(); ++i) {
      const RecordedCall c = ParseCall(calls[i]);
      // Only target 0 is followed, so calls that set or unbind other target slots do not change
      // the trace.
      if (c.op == "SetRenderTarget" && c.args.size() == 2 && c.args[0] == "0") target0 = name(c.args[1]);
      if (c.op == "SetTexture" && c.args.size() == 2 && c.args[0] == "4") stage4 = name(c.args[1]);
      if (c.op == "SetProgram" && c.args.size() == 1) program = c.args[0];
      if (c.op == "Clear") out.push_back("Clear -> " + target0);
      if (c.op == "DrawIndexedPrimitive") {
        // A program that was not learned shows under its raw handle, so an unexpected draw still
        // appears in the trace and breaks the comparison.
        const std::string pass = programs.count(program) ? programs.at(program) : program;
        out.push_back(pass + " -> " + target0 + (pass == "Blur" || pass == "Mix" ? " <- " + stage4 : ""));
      }
    }
    return out;
  }

};

// The three colour channels differ so that a swapped one would show. With intensity 2 the shader's
// colour is expected to be (2, 1, 0.5, 2).
SceneLight Light(math::Vector4 position, float distance, float ssSize) {
  SceneLight l;
  l.position = position;
  l.color = {1.0f, 0.5f, 0.25f, 1.0f};
  l.intensity = 2.0f;
  l.distance = distance;
  l.ss_size = ssSize;
  l.lightball_size = 0.5f;
  l.lightball_sharpness = 3.0f;
  return l;
}

}  // namespace

// The texture is checked against the generator written out from its rule
// (support/reference_random.h), an independent computation rather than the effect's own code.
TEST(MixerNoise, First16PixelsOf64x4FollowTheGeneratorRule) {
  RecordingRenderer rec(64, 4, 16.0f, true, fxtests::BackBuffer(64, 4));
  Renderer& r = rec.r;
  gfx::RecordingDevice& dev = rec.device;
  fxtests::InSampleDir dir;
  EffectDeferredMixer mixer;
  EXPECT_EQ(mixer.Noise(), nullptr) << "the noise is made by Load";
  mixer.Load();
  ASSERT_NE(mixer.Noise(), nullptr);
  EXPECT_EQ(mixer.Noise(), r.FindTexture("gNoise"));
  EXPECT_EQ(mixer.Noise()->width, 64);
  EXPECT_EQ(mixer.Noise()->height, 4);
  EXPECT_EQ(mixer.Noise()->format, gfx::Format::A8R8G8B8);
  const std::vector<uint8_t>* memory = dev.TextureMemory(mixer.Noise()->texture);
  ASSERT_NE(memory, nullptr);
  ASSERT_GE(memory->size(), 64u * 4u * 4u);

  // The reference starts from seed 1234 and must make its draws in exactly the order the effect
  // does: three for the direction, repeated while rejected, then one for the length and one for
  // the fourth byte. One draw more or fewer shifts every later pixel.
  ReferenceRandom generator{1234};
  auto draw = [&generator] { return generator.Next(); };
  // The value is cut toward zero and its low eight bits are kept, so negatives wrap instead of
  // clamping: -0.5 gives -127.5, then -127, stored as 129.
  auto byte = [](double v) { return static_cast<uint8_t>(static_cast<int>(std::trunc(v * 255.0)) & 0xFF); };
  bool sawWrap = false;
  for (int px = 0; px < 16; ++px) {
    float v[3], len;
    // Each draw is mapped from 0..32767 to -1..1. A vector shorter than 0.1 is thrown away and
    // drawn again, which keeps the division by `len` below away from zero; each retry uses up
    // three more draws.
    do {
      for (float& c : v) c = static_cast<float>(draw()) / 32767.0f * 2.0f - 1.0f;
      len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    } while (len < 0.1f);
    // The length runs from 0.05 to 1. The long constants are the float values of 0.95 and 0.05
    // written out as doubles; rounder ones could change a byte where the product is cut.
    const double s = draw() * 0.949999988079071 / 32767.0 + 0.05000000074505806;
    // The direction is normalised and scaled by `s`, while the fourth byte is a plain draw in
    // 0..1. In A8R8G8B8 memory the lowest byte is blue, so x goes to blue, y to green, z to red
    // and the last draw to alpha.
    const uint8_t expected[4] = {byte(s * v[0] / len), byte(s * v[1] / len), byte(s * v[2] / len),
                                 byte(draw() / 32767.0)};
    for (int b = 0; b < 4; ++b) {
      // Sixteen pixels stay within the first row of 64, so the index needs no row pitch.
      EXPECT_EQ((*memory)[static_cast<size_t>(px) * 4 + b], expected[b]) << "pixel " << px << " byte " << b;
      if (b < 3 && v[b] < 0.0f) sawWrap = true;
    }
  }
  EXPECT_TRUE(sawWrap) << "the first pixels should include negative components (wrapped bytes)";

  // F6 compiles the shader again but neither refills the noise nor seeds the generator:
  // whoever draws next continues the sequence.
  SeedRandom(77);
  // The first draw after seed 77 is noted and the seed set again. If the reload drew a number or
  // seeded the generator, the draw after it would differ.
  const int expectedDraw = NextRandom();
  SeedRandom(77);
  // Load's own calls are dropped here, so any LockRect found afterwards would come from the
  // reload.
  dev.ClearCalls();
  mixer.ReloadShaders();
  ASSERT_NE(mixer.GetShader()->effect, nullptr);
  EXPECT_EQ(NextRandom(), expectedDraw);
  EXPECT_TRUE(dev.CallsStartingWith("LockRect").empty());
}

TEST(MixerBlur, BlurAmountTableForWidth1024AndDivisor2) {
  // The step is a number of texels over the divided width: 1024 / 2 = 512, and the passes take 2,
  // 2, 3, 4, 1 and 1 texels. Pass 3 therefore gives 4 / 512 = 0.0078125.
  const float expected[] = {2.0f / 512, 2.0f / 512, 3.0f / 512, 4.0f / 512, 1.0f / 512, 1.0f / 512};
  for (int pass = 0; pass < 6; ++pass) EXPECT_FLOAT_EQ(BlurAmount(1024, 2, pass), expected[pass]) << "pass " << pass;
  // A divisor of 0 is taken as 1.
  EXPECT_FLOAT_EQ(BlurAmount(1024, 0, 0), 2.0f / 1024);
}

TEST(MixerLightQuad, KnownLightInViewIsSizedToItsReachAndTruncated) {
  // p = (3, -1.5, 12): sx = 0.25, sy = -0.125; r = 5 x 2 / 12.001 = 0.83326.
  const LightQuad q = LightBallQuad({3.0f, -1.5f, 12.0f, 1.0f}, 5.0f, 2.0f, 1280.0f, 720.0f);
  // In pixels the numbers work out as 0.83326 x 1280 = 1066.58 and 0.83326 x 960 = 799.93 for the
  // size, and 0.25 x 960 = 240 and -0.125 x 720 = -90 for the centre. Sizes are cut to whole
  // pixels before being divided by the screen size, so untruncated values would fail here.
  EXPECT_FALSE(q.fullScreen);
  EXPECT_FLOAT_EQ(q.scale.x, 1066.0f / 1280.0f);   // 1066.58 truncated
  EXPECT_FLOAT_EQ(q.scale.y, 799.0f / 720.0f);     // 799.93 truncated
  EXPECT_FLOAT_EQ(q.scale.z, 1.0f);
  EXPECT_FLOAT_EQ(q.translation.x, 240.0f / 1280.0f);
  EXPECT_FLOAT_EQ(q.translation.y, -90.0f / 720.0f);
  EXPECT_FLOAT_EQ(q.translation.z, 0.0f);
}

TEST(MixerLightQuad, LightsBehindTheEyeOrFarOutsideTheViewCoverTheScreen) {
  // The first two points cannot be divided by their depth in a useful way, since z is negative or
  // zero. The last two are in front of the eye but too far to the side, and the y case sits
  // exactly on its limit: 20 / 10 = 2 must already count as outside.
  const math::Vector4 cases[] = {
      {0.0f, 0.0f, -5.0f, 1.0f},   // straight behind the eye
      {0.0f, 0.0f, 0.0f, 1.0f},    // in the eye plane
      {30.0f, 0.0f, 10.0f, 1.0f},  // sx = 3 is past 2.66666
      {0.0f, 20.0f, 10.0f, 1.0f},  // sy = 2 is not below 2
  };
  for (const math::Vector4& p : cases) {
    const LightQuad q = LightBallQuad(p, 5.0f, 2.0f, 1280.0f, 720.0f);
    EXPECT_TRUE(q.fullScreen) << p.x << "," << p.y << "," << p.z;
    // Read as translation plus or minus scale, as the next test reads a quad, this runs from -2 to
    // 2 and so covers the visible -1..1 with room to spare.
    EXPECT_EQ(q.scale.x, 2.0f);
    EXPECT_EQ(q.scale.y, 2.0f);
    EXPECT_EQ(q.translation.x, 0.0f);
    EXPECT_EQ(q.translation.y, 0.0f);
  }
}

// The quad widened to the ball: a ball inside its reach leaves the quad as it was (the room's
// lights keep their pixels), one larger than the reach gets a box that holds the glow and
// stays on the screen, and an eye inside the glow gets the whole screen.
TEST(MixerLightQuad, TheQuadHoldsTheBallsGlowWhateverItsReach) {
  // A 90 degree vertical view makes m[1][1] equal 1 and m[0][0] equal 9/16 = 0.5625. That is why
  // the y bounds below carry no projection factor while the x bounds do.
  const math::Matrix projection = math::MatrixPerspectiveFovLH(3.1415927f / 2.0f, 16.0f / 9.0f, 1.0f, 10000.0f);
  const math::Vector4 p{3.0f, -1.5f, 12.0f, 1.0f};
  const LightQuad reach = LightBallQuad(p, 5.0f, 2.0f, 1280.0f, 720.0f);
  // The glow reaches four times the ball size, here 0.8 units, or about 0.067 of the height at
  // depth 12. That lies well inside the reach quad, so the result must be equal exactly, not just
  // nearly.
  const LightQuad small = CoverLightBall(reach, p, 0.2f, projection);
  EXPECT_EQ(small.scale.x, reach.scale.x);
  EXPECT_EQ(small.scale.y, reach.scale.y);
  EXPECT_EQ(small.translation.x, reach.translation.x);
  EXPECT_EQ(small.translation.y, reach.translation.y);

  // Reach 0.5: a quad about 0.08 across; the glow reaches 4 units, about 0.33 of the height.
  const LightQuad tight = LightBallQuad(p, 0.5f, 1.0f, 1280.0f, 720.0f);
  const LightQuad wide = CoverLightBall(tight, p, 1.0f, projection);
  ASSERT_FALSE(wide.fullScreen);
  const float cx = p.x / p.z * projection.m[0][0], cy = p.y / p.z * projection.m[1][1];
  // The centre projects to (0.1406, -0.125) and the glow to 0.1875 by 0.3333 around it, so x must
  // pass -0.047 and 0.328. The comparisons are strict because these bounds come from points at the
  // centre's depth, and a sphere's outline in perspective lies outside them.
  EXPECT_LT(wide.translation.x - wide.scale.x, cx - 4.0f / 12.0f * projection.m[0][0]);
  EXPECT_GT(wide.translation.x + wide.scale.x, cx + 4.0f / 12.0f * projection.m[0][0]);
  EXPECT_LT(wide.translation.y - wide.scale.y, cy - 4.0f / 12.0f);
  EXPECT_GT(wide.translation.y + wide.scale.y, cy + 4.0f / 12.0f);
  // Still covering the reach quad, and never past the screen's edges.
  EXPECT_LE(wide.translation.x - wide.scale.x, tight.translation.x - tight.scale.x);
  EXPECT_GE(wide.translation.y + wide.scale.y, tight.translation.y + tight.scale.y);
  // Here the centre projects to x = 0.9375 and the glow of 8 units adds 0.375, which would end at
  // 1.3125. The right edge must be held at 1; the small tolerance is for rounding when the edge is
  // put together again from centre and size.
  const LightQuad edge = CoverLightBall(LightBallQuad({20.0f, 0.0f, 12.0f, 1.0f}, 0.5f, 1.0f, 1280.0f, 720.0f),
                                        {20.0f, 0.0f, 12.0f, 1.0f}, 2.0f, projection);
  EXPECT_LE(edge.translation.x + edge.scale.x, 1.0f + 1e-6f);

  // Size 3.1 gives a glow of 12.4 units, past the depth of 12 but just short of the eye, which is
  // about 12.46 away. Crossing the eye's plane is thus enough for the full screen; size 50 holds
  // the eye itself.
  for (const float ballSize : {3.1f, 50.0f}) {  // the glow reaches the eye's plane or holds the eye
    const LightQuad q = CoverLightBall(tight, p, ballSize, projection);
    EXPECT_TRUE(q.fullScreen) << ballSize;
    EXPECT_EQ(q.scale.x, 2.0f) << ballSize;
  }
  // No ball, or a quad that already covers the screen: nothing to widen.
  EXPECT_EQ(CoverLightBall(tight, p, 0.0f, projection).scale.x, tight.scale.x);
  EXPECT_TRUE(CoverLightBall(LightQuad{}, p, 1.0f, projection).fullScreen);
}

TEST_F(MixerTest, PassOrderForOcclusionOnAndOffAndBlurLoops) {
  // The suffix is the divisor, which the loop below fixes at 2 for both occlusion and blur. b3 has
  // no suffix because it keeps the full screen size.
  const std::string kOcc = "rt16b_buffer0h_2", kB1 = "rt16b_buffer0b1_2", kB2 = "rt16b_buffer0b2_2",
                    kB3 = "rt16b_buffer0b3", kOut = "rt16b_buffer0";
  const std::string occlusion = "Occlusion -> " + kOcc;
  const std::string mixB3 = "Mix -> " + kOut + " <- " + kB3;
  const std::string light = "Light -> " + kOut;
  // The occlusion target is cleared in each case. With the occlusion off a second clear stands
  // where the occlusion draw would be, and the mix still reads that target.
  const std::string clear = "Clear -> " + kOcc;
  // In the cases below each blur reads what the step before it wrote, starting from the occlusion.
  // Counting from 0, even passes draw into b2 and odd ones into b1, or into b3 when there are just
  // two loops.
  auto blur = [](const std::string& to, const std::string& from) { return "Blur -> " + to + " <- " + from; };
  struct Case {
    const char* what;
    std::string params;
    std::vector<std::string> expected;
  } cases[] = {
      {"occlusion off (the blur is ignored)", "<ao_enable>0</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>2</ao_blur_loops>",
       {clear, clear, "Mix -> " + kOut + " <- " + kOcc, light}},
      {"occlusion on, blur off", "<ao_enable>1</ao_enable><ao_blur>0</ao_blur><ao_blur_loops>2</ao_blur_loops>",
       {clear, occlusion, "Mix -> " + kOut + " <- " + kOcc, light}},
      {"blur loops 0: the mix reads b3 as it was", "<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>0</ao_blur_loops>",
       {clear, occlusion, mixB3, light}},
      {"blur loops 1: b3 is left alone", "<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>1</ao_blur_loops>",
       {clear, occlusion, blur(kB2, kOcc), mixB3, light}},
      {"blur loops 2", "<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>2</ao_blur_loops>",
       {clear, occlusion, blur(kB2, kOcc), blur(kB3, kB2), mixB3, light}},
      {"blur loops 5", "<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>5</ao_blur_loops>",
       {clear, occlusion, blur(kB2, kOcc), blur(kB1, kB2), blur(kB2, kB1), blur(kB1, kB2), blur(kB2, kB1), mixB3, light}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe<EffectDeferredMixer> mixer;
    mixer.Use(MixerXml(c.params + "<ao_resdiv>2</ao_resdiv><ao_blur_res_div>2</ao_blur_res_div>"));
    mixer.Load();
    ASSERT_NE(mixer.GetShader()->effect, nullptr);
    ResetSceneState();
    // One light in front of the eye accounts for the single Light draw that ends each expected
    // list.
    sceneLights.push_back(Light({0.0f, 0.0f, 10.0f, 1.0f}, 5.0f, 2.0f));
    mixer.Render();
    EXPECT_EQ(Trace(), c.expected);
    if (std::string(c.what) == "blur loops 5") {  // the last step set is pass 4's
      // Pass 4 takes one texel of the halved width: 1 / 640 = 0.0015625.
      EXPECT_FLOAT_EQ(ParamVector(*mixer.GetShader(), "g_blurAmount").x, BlurAmount(1280, 2, 4));
    }
  }
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(MixerTest, OcclusionAndBlurTargetsByNameAndDivisor) {
  struct Case {
    int resdiv, blurdiv;
    const char* occlusion;
    int ow, oh;
    const char* b1;
    int bw, bh;
  } cases[] = {
      {0, 0, "rt16b_buffer0h_1", 1280, 720, "rt16b_buffer0b1_1", 1280, 720},
      {2, 2, "rt16b_buffer0h_2", 640, 360, "rt16b_buffer0b1_2", 640, 360},
      {3, 4, "rt16b_buffer0h_3", 426, 240, "rt16b_buffer0b1_4", 320, 180},
  };
  // A divisor of 0 is treated as 1 in both the name and the size. Sizes are whole-number
  // quotients: 1280 / 3 gives 426, not 426.67.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occlusion);
    Probe<EffectDeferredMixer> mixer;
    mixer.Use(MixerXml(os::Format("<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>2</ao_blur_loops>"
                                  "<ao_resdiv>%d</ao_resdiv><ao_blur_res_div>%d</ao_blur_res_div>",
                                  c.resdiv, c.blurdiv)));
    mixer.Load();
    mixer.Render();
    std::string b2 = c.b1;
    // The first "b1" in the name is the buffer number, so the divisor suffix is left untouched.
    b2.replace(b2.find("b1"), 2, "b2");
    // b3 is expected at 1280 x 720 for every pair of divisors, unlike the other three targets.
    for (auto [name, w, h] : {std::tuple{std::string(c.occlusion), c.ow, c.oh}, std::tuple{std::string(c.b1), c.bw, c.bh},
                              std::tuple{b2, c.bw, c.bh}, std::tuple{std::string("rt16b_buffer0b3"), 1280, 720}}) {
      TextureEntry* t = r.FindTexture(name);
      ASSERT_NE(t, nullptr) << name;
      EXPECT_EQ(t->width, w) << name;
      EXPECT_EQ(t->height, h) << name;
      // The pool names begin with rt16b, but the format held to is a single 32-bit float channel.
      EXPECT_EQ(t->format, gfx::Format::R32F) << name;
      EXPECT_FALSE(t->hasDepth) << name;
    }
  }
}

TEST_F(MixerTest, LightBallParametersAndQuads) {
  Probe<EffectDeferredMixer> mixer;
  mixer.Use(MixerXml("<ao_enable>0</ao_enable>"));
  mixer.Load();
  const Shader& s = *mixer.GetShader();
  // With this view a light's scene position is also its position relative to the eye, so the
  // in-view case can reuse the numbers of the LightBallQuad test.
  GBufferPass::Instance()->view = math::Matrix();  // eye at the origin looking down +z
  struct Case {
    const char* what;
    math::Vector4 position;
    math::Vector3 scale, translation;
  } cases[] = {
      {"in view", {3.0f, -1.5f, 12.0f, 1.0f}, {1066.0f / 1280, 799.0f / 720, 1}, {240.0f / 1280, -90.0f / 720, 0}},
      {"behind the eye", {0.0f, 0.0f, -5.0f, 1.0f}, {2, 2, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSceneState();
    sceneLights.push_back(Light(c.position, 5.0f, 2.0f));
    dev.ClearCalls();
    mixer.Render();
    // For a light this matrix only scales and moves the quad on the screen. The scale is on the
    // diagonal and the translation in the fourth row, as for row vectors.
    const math::Matrix m = ParamMatrix(s, "g_mWorldViewProjection");
    EXPECT_FLOAT_EQ(m.m[0][0], c.scale.x);
    EXPECT_FLOAT_EQ(m.m[1][1], c.scale.y);
    EXPECT_FLOAT_EQ(m.m[2][2], c.scale.z);
    EXPECT_FLOAT_EQ(m.m[3][0], c.translation.x);
    EXPECT_FLOAT_EQ(m.m[3][1], c.translation.y);
    EXPECT_FLOAT_EQ(m.m[3][2], c.translation.z);
    const math::Vector4 pos = ParamVector(s, "g_lightPos");
    EXPECT_EQ(pos.x, c.position.x);
    EXPECT_EQ(pos.z, c.position.z);
    // All four channels are multiplied by the intensity, alpha included: 1 x 2 = 2. The distance
    // below is passed as its inverse, 1 / 5 = 0.2.
    const math::Vector4 colour = ParamVector(s, "g_lightColor");
    EXPECT_FLOAT_EQ(colour.x, 2.0f);
    EXPECT_FLOAT_EQ(colour.y, 1.0f);
    EXPECT_FLOAT_EQ(colour.z, 0.5f);
    EXPECT_FLOAT_EQ(colour.w, 2.0f);
    EXPECT_FLOAT_EQ(ParamVector(s, "g_lightInvDistance").x, 0.2f);
    EXPECT_EQ(dev.CallsStartingWith("DrawIndexedPrimitive").size(), 2u);  // mix + one light
  }
  // No lights: only the ambient mix.
  ResetSceneState();
  dev.ClearCalls();
  mixer.Render();
  EXPECT_EQ(dev.CallsStartingWith("DrawIndexedPrimitive").size(), 1u);
}

TEST_F(MixerTest, MissingMapsAndZeroSizeTargetsSkipTheirPassWithOneWarning) {
  // Each case breaks one input and expects only the passes that depend on it to go: a bad map
  // drops the mix, a bad occlusion target the occlusion draw, and a bad blur target the blurs. The
  // zero sizes come from whole-number division, as 1280 / 2000 and 720 / 2000 are both 0.
  struct Case {
    const char* what;
    std::string xml;
    std::vector<std::string> passes;  // the draws left
    const char* warning;
  } cases[] = {
      {"ambience map that does not load",
       MixerXml("<ao_enable>0</ao_enable>", "<ambience_map>textures/none.png</ambience_map><env_map>textures/loading.png</env_map>"),
       {"Light"}, "image \"textures/none.png\": cannot be opened"},
      {"environment map that does not load",
       MixerXml("<ao_enable>0</ao_enable>", "<ambience_map>textures/loading.png</ambience_map><env_map>textures/none.png</env_map>"),
       {"Light"}, "image \"textures/none.png\": cannot be opened"},
      {"occlusion divisor larger than the screen", MixerXml("<ao_enable>1</ao_enable><ao_resdiv>2000</ao_resdiv>"),
       {"Mix", "Light"}, "occlusion target \"rt16b_buffer0h_2000\" of 0 x 0"},
      {"negative occlusion divisor", MixerXml("<ao_enable>1</ao_enable><ao_resdiv>-2</ao_resdiv>"),
       {"Mix", "Light"}, "occlusion target \"rt16b_buffer0h_-2\" of -640 x -360"},
      {"blur divisor larger than the screen",
       MixerXml("<ao_enable>1</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>2</ao_blur_loops><ao_blur_res_div>5000</ao_blur_res_div>"),
       {"Occlusion", "Mix", "Light"}, "blur target \"rt16b_buffer0b1_5000\" of 0 x 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    warnings.clear();
    // The first two cases expect the same text, so the record of warnings already given has to be
    // reset for the second to be counted again.
    os::ResetWarnings();
    Probe<EffectDeferredMixer> mixer;
    mixer.Use(c.xml);
    mixer.Load();
    ResetSceneState();
    sceneLights.push_back(Light({0.0f, 0.0f, 10.0f, 1.0f}, 5.0f, 2.0f));
    for (int frame = 0; frame < 3; ++frame) mixer.Render();  // the warning comes once
    std::vector<std::string> passes;
    // Clears are left out and each line is cut at its first space, leaving just the pass name;
    // targets are covered by the pass order test.
    for (const std::string& t : Trace())
      if (t.rfind("Clear", 0) != 0) passes.push_back(t.substr(0, t.find(' ')));
    EXPECT_EQ(passes, c.passes);
    // This must stop the test on a mismatch, since the next line reads the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
  }
}

TEST_F(MixerTest, MissingMapElementIsTheLayoutsFatalBox) {
  // A fatal error has to become an exception before the mixer runs, so that the test can catch it
  // and read its text.
  os::ThrowOnFatal();
  Probe<EffectDeferredMixer> mixer;
  mixer.Use("<fx type=\"dfmix\"><dfmix><ao_enable>0</ao_enable><env_map>textures/loading.png</env_map></dfmix></fx>");
  // Load stays outside the try block: the missing element is expected to be reported by Render,
  // and an exception from Load would fail the test.
  mixer.Load();
  try {
    mixer.Render();
    FAIL() << "a missing ambience_map must end with the box";
  } catch (const os::FatalError& e) {
    EXPECT_NE(e.text.find("Missing \"ambience_map\""), std::string::npos) << e.text;
  }
}
