// Effect files written the way Direct3D 9 era content is: each construct loads and draws
// the colour the Direct3D 9 effect framework draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>

#include "gl_fixture.h"
#include "platform/fx/effect.h"
#include "platform/fx/program_cache.h"
#include "platform/os/debug.h"

namespace {

using fxtest::At;
using fxtest::Device;

std::string ReadCase(const std::string& name) {
  std::ifstream f(std::string(DP_TEST_DATA) + "/fx/cases/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

constexpr uint32_t kSize = 8;

class EffectCases : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::ResetStates();
    target_ = fxtest::MakeTarget(kSize, kSize, gfx::Format::A32B32G32R32F);
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
  }
  void TearDown() override {
    Device().SetRenderTarget(0, Device().GetBackBuffer());
    Device().DestroyTexture(target_);
    for (auto t : textures_) Device().DestroyTexture(t);
  }
  // The centre pixel after drawing the full-screen quad with pass 0 of the current technique.
  fxtest::Pixel Draw(fx::Effect& e) {
    e.Begin();
    EXPECT_TRUE(e.BeginPass(0));
    e.CommitChanges();
    fxtest::DrawQuad(fxtest::FullScreenQuad());
    e.EndPass();
    e.End();
    auto px = fxtest::Read(Device().GetSurfaceLevel(target_));
    return At(px, kSize, kSize / 2, kSize / 2);
  }
  // A 1 x 1 A8R8G8B8 texture of one colour.
 public:
  gfx::TextureHandle Solid(uint32_t argb) {
    gfx::TextureDesc d;
    d.width = d.height = 1;
    gfx::TextureHandle t;
    EXPECT_EQ(gfx::kOk, Device().CreateTexture(d, &t));
    gfx::LockedRect r;
    EXPECT_EQ(gfx::kOk, Device().LockRect(t, 0, &r, 0));
    *static_cast<uint32_t*>(r.bits) = argb;
    Device().UnlockRect(t, 0);
    textures_.push_back(t);
    return t;
  }
  gfx::TextureHandle target_;
  std::vector<gfx::TextureHandle> textures_;
};

void ExpectNear(const fxtest::Pixel& got, const fxtest::Pixel& want, const std::string& what) {
  // 8-bit textures and the fixed-function stage's clamping: within one step of 255.
  const float tol = 1.0f / 255.0f;
  bool near = std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
              std::abs(got.a - want.a) <= tol;
  EXPECT_TRUE(near) << what << ": got " << got.r << " " << got.g << " " << got.b << " " << got.a << ", want "
                    << want.r << " " << want.g << " " << want.b << " " << want.a;
}

TEST_F(EffectCases, EachConstructLoadsAndDrawsWhatDirect3DDraws) {
  struct Case {
    const char* file;
    const char* technique;
    std::vector<fx::Define> defines;
    std::function<void(EffectCases&, fx::Effect&)> setup;
    fxtest::Pixel expected;
  };
  auto none = [](EffectCases&, fx::Effect&) {};
  // Direct3D 9's stage 0 after device creation: texture times diffuse.
  auto identity = [](EffectCases&, fx::Effect& e) {
    e.SetMatrix("WVP", math::Matrix());
    Device().SetTextureStageState(0, gfx::StageState::ColorOp, uint32_t(gfx::TextureOp::Modulate));
    Device().SetTextureStageState(0, gfx::StageState::ColorArg2, gfx::kArgDiffuse);
  };
  const Case cases[] = {
      {"01_no_pixel_shader.fx", "T", {}, identity, {0.25f, 0.5f, 0.75f, 1}},
      {"01_no_pixel_shader.fx", "T", {},
       [](EffectCases& t, fx::Effect& e) {
         e.SetMatrix("WVP", math::Matrix());
         // Stage 0 modulates the texture with the vertex shader's colour.
         Device().SetTexture(0, t.Solid(0xFF808080u));
         Device().SetTextureStageState(0, gfx::StageState::ColorOp, uint32_t(gfx::TextureOp::Modulate));
         Device().SetTextureStageState(0, gfx::StageState::ColorArg2, gfx::kArgDiffuse);
       },
       {0.25f * 128 / 255, 0.5f * 128 / 255, 0.75f * 128 / 255, 1}},
      {"01_no_pixel_shader.fx", "Neither", {}, none, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
      {"02_asm_fallback.fx", "HLSL20", {},
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("Tex", t.Solid(0xFF40C080u)); },
       {0x40 / 255.0f, 0xC0 / 255.0f, 0x80 / 255.0f, 1}},
      {"03_host_defines.fx", "T", {{"PROFILE", "ps_2_0"}, {"COLOR_VALUE", "float4(0.5, 0.25, 1, 1)"}}, none,
       {0.5f, 0.25f, 1, 1}},
      {"04_array_varying.fx", "T", {}, none, {0.25f, 0.5f, 0.75f, 1}},
      {"04_array_varying.fx", "Both", {}, none, {0.25f, 0.5f, 0.75f, 1}},
      {"05_truncated_argument.fx", "T", {}, none, {0.25f, 0.5f, 1, 1}},
      {"06_global_written.fx", "T", {}, none, {0.5f, 0.5f, 0.5f, 0.25f}},
      {"06_global_written.fx", "T", {},
       [](EffectCases&, fx::Effect& e) { e.SetVector("Ambient", {0.5f, 1, 0, 1}); },
       {0.25f, 0.5f, 0, 0.25f}},
      {"07_flat_initialiser.fx", "T", {}, none, {0.75f, 0.25f, 0.75f, 1}},
      {"08_shader_array.fx", "T", {}, none, {0.5f, 0, 0, 1}},
      {"08_shader_array.fx", "T", {}, [](EffectCases&, fx::Effect& e) { e.SetInt("CurNumBones", 0); },
       {0.25f, 0, 0, 1}},
      // An index past an array's end takes its last element (each array on its own).
      {"08_shader_array.fx", "T", {}, [](EffectCases&, fx::Effect& e) { e.SetInt("CurNumBones", 7); },
       {0.75f, 0, 0, 1}},
      // psArray[CurNumBones * 2 - 1]: element 1, then element 3 taken as the last one.
      {"08_shader_array.fx", "Expr", {}, none, {0.5f, 0, 0, 1}},
      {"08_shader_array.fx", "Expr", {}, [](EffectCases&, fx::Effect& e) { e.SetInt("CurNumBones", 2); },
       {0.75f, 0, 0, 1}},
      {"09_texture2d_sampler_state.fx", "T", {},
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("Tex", t.Solid(0x80FF4000u)); },
       {1, 0x40 / 255.0f, 0, 0x80 / 255.0f}},
      {"10_half_overloads.fx", "T", {}, none, {0.25f, 0.6f, 0.8f, 0.25f}},
      {"11_static_call_initialiser.fx", "T", {}, none, {0.5f, 0.5f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.technique);
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    std::string errors;
    auto e = fx::Effect::Create(Device(), ReadCase(c.file), c.file, &errors, c.defines);
    EXPECT_NE(e, nullptr) << errors;
    if (!e) continue;
    EXPECT_TRUE(e->SetTechnique(c.technique));
    c.setup(*this, *e);
    ExpectNear(Draw(*e), c.expected, c.file);
    Device().SetTexture(0, {});
  }
}

// A file the HLSL compiler library crashes on (a segmentation fault inside it) fails to
// load with a message naming the file and the entry point; this process goes on.
TEST_F(EffectCases, CompilerCrashEndsInAnErrorNotInTheProcessEnding) {
  std::string errors;
  auto e = fx::Effect::Create(Device(), ReadCase("12_compiler_crash.fx"), "12_compiler_crash.fx", &errors);
  ASSERT_EQ(e, nullptr) << "the compiler library no longer crashes on this file: find another";
  EXPECT_NE(errors.find("12_compiler_crash.fx"), std::string::npos) << errors;
  EXPECT_NE(errors.find("signal 11"), std::string::npos) << errors;
  // The next file still compiles.
  auto ok = fx::Effect::Create(Device(), ReadCase("05_truncated_argument.fx"), "05_truncated_argument.fx", &errors);
  EXPECT_NE(ok, nullptr) << errors;
}

// Malformed input beyond what any real file does: refused with file and line, no crash.
TEST(EffectBadInput, DeepNestingHugeArraysAndWideValuesAreRefusedWithFileAndLine) {
  std::string deepParens = "float4 g = " + std::string(30000, '(') + "1" + std::string(30000, ')') + ";\n";
  std::string deepMinus = "float g = " + std::string(30000, '-') + "1;\n";
  std::string deepBraces = "float g[1] = " + std::string(30000, '{') + "1" + std::string(30000, '}') + ";\n";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {deepParens, "nested too deeply"},
      {deepMinus, "unary operators in a row"},
      {deepBraces, "nested too deeply"},
      {"float a[4444444444];\n", "too big"},  // refused by the preprocessor already
      {"float a[65536][65536];\n", "out of range"},
      {"float a[-3];\n", "out of range"},
      {"float4 PS() : COLOR { return 1; }\ntechnique T { pass P { ColorWriteEnable = 0x44444444444444444444;\n"
       " PixelShader = compile ps_2_0 PS(); } }\n",
       "too big"},
      {"float4 PS() : COLOR { return 1; }\ntechnique T { pass P { ColorWriteEnable = 4444444444.0;\n"
       " PixelShader = compile ps_2_0 PS(); } }\n",
       "out of range"},
  };
  for (const Case& c : cases) {
    std::string errors;
    fx::ProgramCache cache;
    auto e = cache.GetEffect(c.text, "bad.fx", &errors);
    EXPECT_EQ(e, nullptr) << c.message;
    EXPECT_NE(errors.find("bad.fx("), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

}  // namespace

namespace {

// Every assembly version family draws what its HLSL twin draws; an assembly technique
// without a translation is refused when chosen, and the rest of the file works.
TEST_F(EffectCases, AssemblyTechniquesDrawLikeTheirHlslTwin) {
  std::string errors;
  auto e = fx::Effect::Create(Device(), ReadCase("13_asm_families.fx"), "13_asm_families.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  const fxtest::Pixel expected = {0x40 / 255.0f * 0.25f, 0xC0 / 255.0f * 0.5f, 0x80 / 255.0f * 0.75f, 1};
  gfx::TextureHandle tex = Solid(0xFF40C080u);
  for (const char* technique : {"HLSL", "VS11", "VS20", "VS30", "PS11", "PS14", "PS20", "PS30"}) {
    SCOPED_TRACE(technique);
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    ASSERT_TRUE(e->SetTechnique(technique));
    e->SetMatrix("WVP", math::Matrix());
    e->SetTexture("Tex", tex);
    ExpectNear(Draw(*e), expected, technique);
  }
  {
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    ASSERT_TRUE(e->SetTechnique("StageMapping"));
    Device().SetTexture(2, Solid(0xFF808080u));
    const float g = 128 / 255.0f;
    ExpectNear(Draw(*e), {expected.r * g, expected.g * g, expected.b * g, 1}, "StageMapping");
    Device().SetTexture(2, {});
  }
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view text) { warnings.emplace_back(text); });
  EXPECT_FALSE(e->SetTechnique("Loop"));
  os::SetWarningSink(nullptr);
  EXPECT_EQ(e->CurrentTechnique(), "StageMapping");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("13_asm_families.fx"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("'Loop'"), std::string::npos) << warnings[0];
  // The message names the file line of the instruction.
  EXPECT_NE(warnings[0].find("13_asm_families.fx(154): error: 'defi'"), std::string::npos) << warnings[0];

  // The file with an asm fallback technique: the fallback draws the texture like the HLSL one.
  auto f = fx::Effect::Create(Device(), ReadCase("02_asm_fallback.fx"), "02_asm_fallback.fx", &errors);
  ASSERT_NE(f, nullptr) << errors;
  for (const char* technique : {"HLSL20", "Fallback11"}) {
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    ASSERT_TRUE(f->SetTechnique(technique));
    f->SetTexture("Tex", tex);
    ExpectNear(Draw(*f), {0x40 / 255.0f, 0xC0 / 255.0f, 0x80 / 255.0f, 1}, technique);
  }
}

}  // namespace

namespace {

// A fixed-function fallback technique sets the device transforms from its matrix
// parameters for the pass, and End puts back what was there.
TEST_F(EffectCases, TransformStatesOfAFixedFunctionPassComeFromParameters) {
  std::ifstream f(std::string(DP_TEST_DATA) + "/fx/corpus/fixed_function_fallback.fx", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string errors;
  auto e = fx::Effect::Create(Device(), ss.str(), "fixed_function_fallback.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  ASSERT_TRUE(e->SetTechnique("FixedFunction"));
  math::Matrix world, view, before;
  world(0, 0) = 0.5f;
  world(3, 0) = 0.5f;  // the quad's right half
  before(1, 1) = 2;
  Device().SetTransform(gfx::TransformType::World, before);
  e->SetMatrix("World", world);
  e->SetMatrix("View", view);
  e->SetMatrix("Projection", view);
  e->SetTexture("DiffuseTexture", Solid(0xFF808080u));
  e->Begin();
  ASSERT_TRUE(e->BeginPass(0));
  EXPECT_EQ(Device().GetTransform(gfx::TransformType::World), world);
  fxtest::DrawQuad(fxtest::FullScreenQuad(0.5f, 0xFFFF0000u));
  e->EndPass();
  e->End();
  EXPECT_EQ(Device().GetTransform(gfx::TransformType::World), before);
  auto px = fxtest::Read(Device().GetSurfaceLevel(target_));
  // Texture (grey) times diffuse (red) on the right half; the left half is untouched.
  ExpectNear(At(px, kSize, kSize - 2, kSize / 2), {128 / 255.0f, 0, 0, 1}, "drawn half");
  ExpectNear(At(px, kSize, 1, kSize / 2), {0, 0, 0, 0}, "left half");
}

}  // namespace
