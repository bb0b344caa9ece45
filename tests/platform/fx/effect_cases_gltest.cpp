// Effect files written the way Direct3D 9 era content is: each construct loads and draws
// the colour the Direct3D 9 effect framework draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gl_fixture.h"
#include "platform/fx/effect.h"
#include "platform/fx/program_cache.h"
#include "platform/gfx/image_texture.h"
#include "platform/os/debug.h"

namespace {

using fxtest::At;
using fxtest::Device;

// Names are relative to the cases directory. A file kept elsewhere, such as the fixed-function one
// under corpus, has to be read with fxtest::ReadFxFile directly.
std::string ReadCase(const std::string& name) { return fxtest::ReadFxFile("cases/" + name); }

// Side of the square target in pixels. The tables depend on it: pixel 4 is the first right of the
// centre, its texture coordinate is 4 / 8 = 0.5, and the derivative row expects 1 / 8 = 0.125. A
// different size needs new probes and new expected values.
constexpr uint32_t kSize = 8;

// Fixture for effects drawn into a target of kSize by kSize pixels. The part under the second
// label is public because setup callbacks and free helpers hold a plain EffectCases reference, and
// protected members cannot be reached through that from a derived test class or from outside.
class EffectCases : public fxtest::TargetTest<kSize> {
 protected:
  // The centre pixel after drawing the full-screen quad with pass 0 of the current technique.
  fxtest::Pixel Draw(fx::Effect& e) {
    // The qualification matters: this function hides the base's Draw, so a plain Draw(e) would
    // call itself without end.
    TargetTest::Draw(e);
    return At(Pixels(), kSize, kSize / 2, kSize / 2);
  }

 public:
  // A 1 x 1 A8R8G8B8 texture of one colour.
  gfx::TextureHandle Solid(uint32_t argb) { return Texture(1, 1, {argb}); }
  using TargetTest::made_;
  using TargetTest::Texture;
};

// Compares channel by channel with an absolute tolerance, so it serves expected values above 1 as
// well, such as the 2 and 3 one shape below draws.
void ExpectNear(const fxtest::Pixel& got, const fxtest::Pixel& want, const std::string& what) {
  // 8-bit textures and the fixed-function stage's clamping: within one step of 255.
  const float tol = 1.0f / 255.0f;
  // A NaN in any channel makes its comparison false, so it counts as a mismatch.
  bool near = std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
              std::abs(got.a - want.a) <= tol;
  // A mismatch is recorded without ending the test, so the loops over tables go on to their next
  // entry. The what text tells the entries apart.
  EXPECT_TRUE(near) << what << ": got " << got.r << " " << got.g << " " << got.b << " " << got.a << ", want "
                    << want.r << " " << want.g << " " << want.b << " " << want.a;
}

// Runs each entry with freshly reset states and its own effect object, so entries sharing a file
// differ only in technique, defines or what setup sets, and one entry's parameters cannot reach
// the next.
TEST_F(EffectCases, EachConstructLoadsAndDrawsWhatDirect3DDraws) {
  struct Case {
    const char* file;
    const char* technique;
    // Macros handed to Create together with the source. The host defines entry is the one that
    // fills them; the others compile with an empty list.
    std::vector<fx::Define> defines;
    // Runs after the technique is chosen and before the draw. It gets the fixture for making
    // textures, and may set device state as well as effect parameters.
    std::function<void(EffectCases&, fx::Effect&)> setup;
    fxtest::Pixel expected;
  };
  // A callable that does nothing, not an empty std::function: the loop calls setup
  // unconditionally, and calling an empty one throws std::bad_function_call.
  auto none = [](EffectCases&, fx::Effect&) {};
  // Direct3D 9's stage 0 after device creation: texture times diffuse.
  auto identity = [](EffectCases&, fx::Effect& e) {
    // A default math::Matrix is the identity, so the quad's positions reach the rasteriser
    // unchanged and cover the whole target.
    e.SetMatrix("WVP", math::Matrix());
    // The entry using this callback binds no texture itself and expects the plain 0.25, 0.5, 0.75,
    // so the modulation must leave the vertex colour as it is.
    Device().SetTextureStageState(0, gfx::StageState::ColorOp, uint32_t(gfx::TextureOp::Modulate));
    Device().SetTextureStageState(0, gfx::StageState::ColorArg2, gfx::kArgDiffuse);
  };
  // Expected colours are written as the calculation that gives them: hex bytes over 255 for
  // texels, plain fractions for shader constants. That keeps each one traceable to the texture or
  // parameter its setup supplies.
  const Case cases[] = {
      {"01_no_pixel_shader.fx", "T", {}, identity, {0.25f, 0.5f, 0.75f, 1}},
      {"01_no_pixel_shader.fx", "T", {},
       [](EffectCases& t, fx::Effect& e) {
         e.SetMatrix("WVP", math::Matrix());
         // Stage 0 modulates the texture with the vertex shader's colour.
         Device().SetTexture(0, t.Solid(0xFF808080u));
         // With the grey texture at 128 / 255 = 0.502, the vertex colour 0.25, 0.5, 0.75 becomes
         // about 0.125, 0.251, 0.376. Each differs from the untextured entry by far more than the
         // tolerance, so a stage that ignored the texture would be noticed.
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
  // Failures inside the loop are of the kind that lets it continue, so one run reports all the
  // entries that go wrong.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.technique);
    // Setups change texture stage states directly on the device. Without the reset, the Modulate
    // set for one entry would still apply to the entries after it.
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    // Clears to transparent black, a colour no entry in this table expects, so a quad that is not
    // drawn cannot pass.
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    std::string errors;
    auto e = fx::Effect::Create(Device(), ReadCase(c.file), c.file, &errors, c.defines);
    EXPECT_NE(e, nullptr) << errors;
    // Without an effect there is nothing to draw; the failure has been recorded with the loader's
    // message, and the next entry still runs.
    if (!e) continue;
    EXPECT_TRUE(e->SetTechnique(c.technique));
    // Must come before Draw, which opens and closes the pass itself and leaves no room to set
    // anything in between.
    c.setup(*this, *e);
    ExpectNear(Draw(*e), c.expected, c.file);
    // A setup may have left a texture on stage 0. Unbinding it keeps the next entry from sampling
    // it.
    Device().SetTexture(0, {});
  }
}

// A file the HLSL compiler library crashes on (a segmentation fault inside it) fails to
// load with a message naming the file and the entry point; this process goes on.
TEST_F(EffectCases, CompilerCrashEndsInAnErrorNotInTheProcessEnding) {
  // Collects the loader's message. The crash has to come back through this string as an ordinary
  // failure to load.
  std::string errors;
  auto e = fx::Effect::Create(Device(), ReadCase("12_compiler_crash.fx"), "12_compiler_crash.fx", &errors);
  // Stops here if the file loads, since the message checks below would then have nothing to
  // examine.
  ASSERT_EQ(e, nullptr) << "the compiler library no longer crashes on this file: find another";
  EXPECT_NE(errors.find("12_compiler_crash.fx"), std::string::npos) << errors;
  // Signal 11 is the segmentation fault on Linux, so the message has to say how the compiler ended
  // and not just that it failed.
  EXPECT_NE(errors.find("signal 11"), std::string::npos) << errors;
  // The next file still compiles.
  auto ok = fx::Effect::Create(Device(), ReadCase("05_truncated_argument.fx"), "05_truncated_argument.fx", &errors);
  // Shows that a crash does not spoil later compiles in the same process. The file used is one the
  // table above loads successfully.
  EXPECT_NE(ok, nullptr) << errors;
}

// Malformed input beyond what any real file does: refused with file and line, no crash.
TEST(EffectBadInput, DeepNestingHugeArraysAndWideValuesAreRefusedWithFileAndLine) {
  // A parser that recurses once per bracket would need 30000 nested calls here and could exhaust
  // its stack, so the refusal has to come from a limit on depth. The brackets balance, which
  // leaves the depth as the thing wrong with the text.
  std::string deepParens = "float4 g = " + std::string(30000, '(') + "1" + std::string(30000, ')') + ";\n";
  // A run of unary minus nests without any bracket, so a limit that counted brackets alone would
  // miss it. It has a message of its own.
  std::string deepMinus = "float g = " + std::string(30000, '-') + "1;\n";
  // Braces of an initialiser nest by a different grammar rule than parentheses in an expression,
  // so they are tried separately.
  std::string deepBraces = "float g[1] = " + std::string(30000, '{') + "1" + std::string(30000, '}') + ";\n";
  // The numbers are picked around 32 bits: 4444444444 is above the largest unsigned value
  // 4294967295, and 65536 * 65536 is 2 to the power 32, which would wrap to 0 in a 32-bit product
  // and look like a harmless size.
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
    // A new cache for each text, so no outcome is carried over from the one before. GetEffect
    // takes no device, which is why this test needs no graphics fixture.
    fx::ProgramCache cache;
    auto e = cache.GetEffect(c.text, "bad.fx", &errors);
    EXPECT_EQ(e, nullptr) << c.message;
    // The opening parenthesis is part of the check: it is where the line number follows the file
    // name, so a message with the name alone does not pass.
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
  // One effect object serves all the techniques below, so switching between them is exercised
  // along with each translation.
  auto e = fx::Effect::Create(Device(), ReadCase("13_asm_families.fx"), "13_asm_families.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  // Texel times tint: 64 / 255 * 0.25 = 0.063 for red, 192 / 255 * 0.5 = 0.376 for green and 128 /
  // 255 * 0.75 = 0.376 for blue.
  const fxtest::Pixel expected = {0x40 / 255.0f * 0.25f, 0xC0 / 255.0f * 0.5f, 0x80 / 255.0f * 0.75f, 1};
  gfx::TextureHandle tex = Solid(0xFF40C080u);
  // The HLSL technique goes first as the reference. If it fails too, the expected colour or the
  // setup is at fault and not an assembly translation.
  for (const char* technique : {"HLSL", "VS11", "VS20", "VS30", "PS11", "PS14", "PS20", "PS30"}) {
    SCOPED_TRACE(technique);
    // Each technique starts from the same states and a cleared target, so a draw that does nothing
    // cannot pass on the picture its predecessor left.
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    // This has to stop the test: a refused technique leaves the previous one current, as the end
    // of this test checks, and since these all draw the same colour the draw would pass with the
    // wrong one.
    ASSERT_TRUE(e->SetTechnique(technique));
    e->SetMatrix("WVP", math::Matrix());
    e->SetTexture("Tex", tex);
    ExpectNear(Draw(*e), expected, technique);
  }
  {
    // This block does not set Tex again. The effect keeps the value from the loop above, and the
    // expected colour still contains that texel.
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    ASSERT_TRUE(e->SetTechnique("StageMapping"));
    // Bound straight to the device on stage 2, not through an effect parameter, so the shader must
    // read that very stage to get the grey factor.
    Device().SetTexture(2, Solid(0xFF808080u));
    // About 0.502. It scales the three colours, while alpha stays 1 because the grey texture is
    // opaque.
    const float g = 128 / 255.0f;
    ExpectNear(Draw(*e), {expected.r * g, expected.g * g, expected.b * g, 1}, "StageMapping");
    // Takes the texture off stage 2 again, so the flow control techniques below do not find it
    // there.
    Device().SetTexture(2, {});
  }
  // Flow control, integer and boolean constants, subroutines and relative addressing.
  const struct {
    const char* technique;
    // Multiplies all four channels, alpha too. Loop with 3 expects 0.75, 1.5, 2.25 and 3, so the
    // target must hold values above 1 without clamping.
    float scale;
  } flow[] = {{"Loop", 3}, {"Relative", 1}, {"Branches", 1.5f}, {"Predicate", 1}};
  for (auto& f : flow) {
    SCOPED_TRACE(f.technique);
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    // As above, a refusal must not let the preceding technique be drawn in place of this one.
    ASSERT_TRUE(e->SetTechnique(f.technique));
    e->SetMatrix("WVP", math::Matrix());
    e->SetTexture("Tex", tex);
    // Relative is the one of the four whose result includes the texture; the others are expected
    // to give the plain tint times their scale.
    const bool textured = std::string(f.technique) == "Relative";
    fxtest::Pixel tint = textured ? expected : fxtest::Pixel{0.25f, 0.5f, 0.75f, 1};
    // Predicate doubles red alone, giving 0.5, 0.5, 0.75, 1. A single scale for all channels
    // cannot express that, so the table keeps 1 and the change is made here.
    if (std::string(f.technique) == "Predicate") tint.r *= 2;
    ExpectNear(Draw(*e), {tint.r * f.scale, tint.g * f.scale, tint.b * f.scale, tint.a * f.scale}, f.technique);
  }
  // Kept as separate entries and not joined into one string, because the number of warnings is
  // checked too.
  std::vector<std::string> warnings;
  // The sink refers to the local list above, so it may stay installed only while that list exists.
  // It is removed right after the one call it is meant to observe.
  os::SetWarningSink([&](std::string_view text) { warnings.emplace_back(text); });
  EXPECT_FALSE(e->SetTechnique("Unsupported"));
  os::SetWarningSink(nullptr);
  // A refusal leaves the choice as it was: Predicate, the last technique the loop above set.
  EXPECT_EQ(e->CurrentTechnique(), "Predicate");
  // Exactly one warning for one refused call. It stops the test otherwise, as the checks below
  // read element 0.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("13_asm_families.fx"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("'Unsupported'"), std::string::npos) << warnings[0];
  // The message names the file line of the instruction.
  EXPECT_NE(warnings[0].find("13_asm_families.fx(216): error: predicated 'texkill'"), std::string::npos)
      << warnings[0];

  // The file with an asm fallback technique: the fallback draws the texture like the HLSL one.
  auto f = fx::Effect::Create(Device(), ReadCase("02_asm_fallback.fx"), "02_asm_fallback.fx", &errors);
  ASSERT_NE(f, nullptr) << errors;
  // Both must give the bare texel colour. The file's assembly fallback is chosen by name here,
  // although the HLSL technique is usable too.
  for (const char* technique : {"HLSL20", "Fallback11"}) {
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    // Ends the test on a refusal, because the HLSL picture would otherwise be drawn twice and hide
    // a broken fallback.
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
  std::string errors;
  // Read from the corpus directory, so the ReadCase helper with its own directory does not fit.
  auto e = fx::Effect::Create(Device(), fxtest::ReadFxFile("corpus/fixed_function_fallback.fx"),
                              "fixed_function_fallback.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  ASSERT_TRUE(e->SetTechnique("FixedFunction"));
  // All three start as the identity. Projection is given the view matrix later, so World alone
  // moves the quad.
  math::Matrix world, view, before;
  // Positions are row vectors with the translation in row 3, so x becomes 0.5 * x + 0.5: the range
  // -1 to 1 turns into 0 to 1, which is pixels 4 to 7.
  world(0, 0) = 0.5f;
  world(3, 0) = 0.5f;  // the quad's right half
  // Makes the earlier transform differ from both the identity and World. Without that, an End
  // which merely reset the transform to the identity would pass the last check.
  before(1, 1) = 2;
  // Set before Begin, so that the effect finds this value on the device and has to bring it back.
  Device().SetTransform(gfx::TransformType::World, before);
  e->SetMatrix("World", world);
  e->SetMatrix("View", view);
  e->SetMatrix("Projection", view);
  e->SetTexture("DiffuseTexture", Solid(0xFF808080u));
  e->Begin();
  ASSERT_TRUE(e->BeginPass(0));
  // Read inside the pass and without a CommitChanges call, so BeginPass itself must have applied
  // the matrix.
  EXPECT_EQ(Device().GetTransform(gfx::TransformType::World), world);
  // The vertex colour is opaque red. Multiplied by the grey texture it leaves 128 / 255 in red and
  // nothing in green and blue.
  fxtest::DrawQuad(fxtest::FullScreenQuad(0.5f, 0xFFFF0000u));
  e->EndPass();
  e->End();
  // Checked after End and not after EndPass: the restored value is promised for the end of the
  // whole Begin and End pair.
  EXPECT_EQ(Device().GetTransform(gfx::TransformType::World), before);
  auto px = fxtest::Read(Device().GetSurfaceLevel(target_));
  // Texture (grey) times diffuse (red) on the right half; the left half is untouched.
  ExpectNear(At(px, kSize, kSize - 2, kSize / 2), {128 / 255.0f, 0, 0, 1}, "drawn half");
  // Nothing is drawn at column 1. The test makes no Clear of its own, so this relies on the target
  // holding zeros beforehand.
  ExpectNear(At(px, kSize, 1, kSize / 2), {0, 0, 0, 0}, "left half");
}

}  // namespace

namespace {

// A cube texture with one colour per face (+x, -x, +y, -y, +z, -z).
gfx::TextureHandle FacesCube(EffectCases& t, const uint32_t (&argb)[6]) {
  gfx::ImageTextureDesc d;
  d.shape = gfx::TextureShape::Cube;
  // With one texel per face, any direction that selects a face yields that face's colour, whatever
  // the position within it.
  d.width = d.height = 1;
  gfx::ImageLevel faces[6];
  // Each face points into the caller's array, which must therefore live through the create call
  // below. The 4 is the byte size of the single A8R8G8B8 texel.
  for (int f = 0; f < 6; ++f) faces[f] = {&argb[f], 4};
  gfx::TextureHandle h;
  EXPECT_EQ(gfx::kOk, Device().CreateImageTexture(d, faces, &h));
  // The texture is created directly on the device and not through the fixture's Texture, so its
  // handle is entered in the fixture's list by hand.
  t.made_.push_back(h);
  return h;
}

// A 2 x 1 texture: left texel, right texel.
gfx::TextureHandle TwoTexels(EffectCases& t, uint32_t left, uint32_t right) { return t.Texture(2, 1, {left, right}); }

// This is 4 / 8. With centres at half pixels, as in later Direct3D versions, it would be 4.5 / 8 =
// 0.5625 and the expected values built on it would be wrong.
constexpr float kC = 0.5f;  // the texture coordinate at pixel (4, 4): pixel centres are at integers

// Effect files as others write them: each shape loads, every technique in it can be used,
// and the pixel the shape decides is the one Direct3D 9 draws. The pixel probed is (x, y).
TEST_F(EffectCases, ShapesOfOthersFilesLoadAndDrawWhatDirect3DDraws) {
  // Like the table for the case files, but with the effect source inline and a probe position per
  // entry.
  struct Case {
    const char* what;
    std::string text;
    std::function<void(EffectCases&, fx::Effect&)> setup;
    // Most entries probe (4, 4). Where the quad is shifted, two entries share one source and probe
    // columns 2 and 6, so both the uncovered and the covered side are checked.
    int x, y;
    fxtest::Pixel expected;
  };
  // Holds just the two parameters. Each entry appends its own technique with the assembly block,
  // because the way that block is written is what varies.
  const std::string asmVs =  // an asm vertex stage transforming by c0..c3 and colouring by c4
      "float4x4 Wvp; float4 Tint = {0.25, 0.5, 0.75, 1};\n";
  auto identity = [](EffectCases&, fx::Effect& e) { e.SetMatrix("Wvp", math::Matrix()); };
  auto none = [](EffectCases&, fx::Effect&) {};
  // Yellow has no blue and the fog colour is pure blue, so the result shows the fog factor f
  // directly as (f, f, 1 - f). Pass writes 0.25 as its factor, which differs from the 0.5 of
  // linear table fog, so the pixel tells which of the two was used.
  const std::string fog =
      "float4 Yellow() : COLOR { return float4(1, 1, 0, 1); }\n"
      "struct FogOut { float4 p : POSITION; float fog : FOG; };\n"
      "FogOut Pass(float4 p : POSITION) { FogOut o; o.p = p; o.fog = 0.25; return o; }\n";
  // The factor is (end - depth) / (end - start), here (1 - 0.5) / (1 - 0) = 0.5.
  const std::string linearFog =
      "FogEnable = true; FogColor = 0x0000FF; FogTableMode = Linear; FogStart = 0.0; FogEnd = 1.0;";
  // A vs_1_1 skinning shape: bone 1 of a float4x3 palette through the address register
  // (c[a0.x + 10] with a0.x = 3), a translation of x by 1 clip unit.
  const std::string skin =
      "float4x4 Wvp; float4 Tint = {0.25, 0.5, 0.75, 1}; float4x3 Bones[2];\n"
      "technique Main { pass One { VertexShaderConstant[0] = <Wvp>; VertexShaderConstant[5] = <Tint>;\n"
      "  VertexShaderConstant[10] = <Bones>; VertexShaderConstant[4] = {3, 1, 0, 0};\n"
      "  VertexShader = asm { vs_1_1\n dcl_position v0\n mov a0.x, c4.x\n m4x3 r0.xyz, v0, c[a0.x + 10]\n"
      " mov r0.w, c4.y\n m4x4 oPos, r0, c0\n mov oD0, c5 };\n"
      "  PixelShader = asm { ps_1_1\n mov r0, v0 }; } }\n";
  auto bones = [](EffectCases&, fx::Effect& e) {
    e.SetMatrix("Wvp", math::Matrix());
    // Each bone is four rows of three floats, the last row being the translation. A float4x3 takes
    // three registers, one per column, so bone 1 begins at c13. Reading bone 0 by mistake
    // collapses the quad and leaves column 6 empty; ignoring the translation would cover column 2.
    const float b[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // bone 0 collapses everything
                         1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};  // bone 1 moves x by 1
    // The count is in floats: 2 bones of 12 each.
    e.SetFloatArray("Bones", b, 24);
  };
  // A vertex stage halfway (Blend) from PrevWvp to Wvp; set to identity and a shift of 2, the
  // quad moves right by 1 clip unit.
  const std::string lerpWvp =
      "float4x4 PrevWvp; float4x4 Wvp; float Blend = 0.5;\n"
      "float4 Vert(float4 p : POSITION) : POSITION { return mul(p, lerp(PrevWvp, Wvp, Blend)); }\n"
      "float4 Shade() : COLOR { return float4(1, 0.5, 0.25, 1); }\n"
      "technique Main { pass One { VertexShader = compile vs_2_0 Vert(); PixelShader = compile ps_2_0 Shade(); } }\n";
  auto shiftHalfway = [](EffectCases&, fx::Effect& e) {
    math::Matrix shift;
    // Halfway between 0 and 2 is 1, so the quad spans 0 to 2 in clip space and covers columns 4 to
    // 7. Blend keeps the 0.5 from its initialiser. A result equal to either matrix would fail one
    // of the two probes: no shift covers column 2, and a shift of 2 leaves column 6 empty.
    shift(3, 0) = 2;
    e.SetMatrix("PrevWvp", math::Matrix());
    e.SetMatrix("Wvp", shift);
  };
  // The coordinates are the same at every vertex, so the outcome does not depend on the pixel
  // probed. Here t0 is the vector and t1 to t3 are the matrix rows multiplied with it. Point
  // filtering makes a lookup in a two-texel texture return one texel and not a blend.
  const std::string texmVs =
      "struct VO { float4 p : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2;\n"
      "            float4 t3 : TEXCOORD3; };\n"
      "VO VS(float4 p : POSITION) { VO o; o.p = p; o.t0 = float4(0.75, 0.25, 1, 0); o.t1 = float4(1, 0, 0, 0);\n"
      "  o.t2 = float4(0, 1, 0, 0); o.t3 = float4(0, 0, 0.5, 0); return o; }\n"
      "texture Tex; sampler2D S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; };\n";
  // Wherever a lookup's position is in question, the texture has a different colour at the wrong
  // position, so reading the wrong coordinate, stage or face changes the pixel.
  const Case cases[] = {
      {"a sampler passed to a uniform sampler parameter",
       "texture Img;\nsampler2D ImgSamp = sampler_state { Texture = <Img>; };\n"
       "float4 Shade(float2 tc : TEXCOORD0, uniform sampler2D src) : COLOR { return tex2D(src, tc) * 0.5; }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(ImgSamp); } }\n",
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("Img", t.Solid(0xFF40C080u)); }, 4, 4,
       {0x40 / 510.0f, 0xC0 / 510.0f, 0x80 / 510.0f, 0.5f}},
      {"an array passed to a uniform array parameter",
       "float2 Offsets[4];\n"
       "float4 Shade(float2 tc : TEXCOORD0, uniform float2 taps[4], uniform int n) : COLOR\n"
       "{ float2 acc = tc; for (int i = 0; i < n; i++) acc += taps[i]; return acc.xyxy; }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(Offsets, 3); } }\n",
       [](EffectCases&, fx::Effect& e) {
         // The first three offsets add up to (0.25, 0.25), so the coordinate 0.5 becomes 0.75.
         // Summing the fourth as well would give a value above 100.
         const float o[8] = {0.125f, 0, 0, 0.25f, 0.125f, 0, 100, 100};  // the fourth is not summed
         // Counted in floats, not in elements: four float2 make 8.
         e.SetFloatArray("Offsets", o, 8);
       },
       4, 4, {kC + 0.25f, kC + 0.25f, kC + 0.25f, kC + 0.25f}},
      {"asm with a dotted version",
       asmVs + "technique Main { pass One { VertexShaderConstant[0] = <Wvp>; VertexShaderConstant[4] = <Tint>;\n"
               "  VertexShader = asm { vs.1.1\n dcl_position v0\n m4x4 oPos, v0, c0\n mov oD0, c4 };\n"
               "  PixelShader = asm { ps.1.1\n mov r0, v0 }; } }\n",
       identity, 4, 4, {0.25f, 0.5f, 0.75f, 1}},
      {"asm with comment lines before the version",
       asmVs + "technique Main { pass One { VertexShaderConstant[0] = <Wvp>; VertexShaderConstant[4] = <Tint>;\n"
               "  VertexShader = asm { ; c0-c3 = matrix, c4 = colour\n  ; second comment\n vs_1_1\n"
               " dcl_position v0\n m4x4 oPos, v0, c0\n mov oD0, c4 };\n"
               "  PixelShader = asm { ps_1_1 // the colour as it is\n mov r0, v0 }; } }\n",
       identity, 4, 4, {0.25f, 0.5f, 0.75f, 1}},
      // World (zero) fills c0..c3 only: if it reached c4 the quad would collapse.
      {"constants without a count set the registers the value fills",
       asmVs + "float4x4 World;\n"
               "technique Main { pass One { VertexShaderConstant[0] = <World>; VertexShaderConstant[4] = <Wvp>;\n"
               "  VertexShaderConstant[8] = <Tint>;\n"
               "  VertexShader = asm { vs_1_1\n dcl_position v0\n m4x4 oPos, v0, c4\n mov oD0, c8 };\n"
               "  PixelShader = asm { ps_1_1\n mov r0, v0 }; } }\n",
       [](EffectCases&, fx::Effect& e) {
         // A default matrix is the identity, so the zeros have to be written out one by one.
         math::Matrix zero;
         for (auto& row : zero.m)
           for (float& v : row) v = 0;
         // Zero is chosen because it shows: in the place of Wvp it would put all corners at one
         // point and nothing would be drawn.
         e.SetMatrix("World", zero);
         e.SetMatrix("Wvp", math::Matrix());
       },
       4, 4, {0.25f, 0.5f, 0.75f, 1}},
      {"a constant register with a literal index",
       asmVs + "technique Main { pass One { VertexShaderConstant[0] = <Wvp>; VertexShaderConstant[4] = <Tint>;\n"
               "  VertexShader = asm { vs_1_1\n dcl_position v0\n m4x4 oPos, v0, c[0]\n mov oD0, c[ 4 ] };\n"
               "  PixelShader = asm { ps_1_1\n mov r0, v0 }; } }\n",
       identity, 4, 4, {0.25f, 0.5f, 0.75f, 1}},
      {"a matrix palette read through the address register (moved side)", skin, bones, 6, 4, {0.25f, 0.5f, 0.75f, 1}},
      {"a matrix palette read through the address register (left side)", skin, bones, 2, 4, {0, 0, 0, 0}},
      {"ps_1_1 tex on a cube sampler samples in 3-D",
       "texture Env;\nsamplerCUBE EnvSamp = sampler_state { Texture = <Env>; };\n"
       "technique Main { pass One { Sampler[0] = (EnvSamp);\n"
       "  PixelShader = asm { ps_1_1\n tex t0\n mov r0, t0 }; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         // All faces are alike, as this entry asks whether the stage is sampled as a cube at all.
         // Which face a direction selects is left to the reflection entry further down.
         const uint32_t c = 0xFF336699u;
         e.SetTexture("Env", FacesCube(t, {c, c, c, c, c, c}));
       },
       4, 4, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
      // Rows (1,0,0), (0,1,0), (0,0,0.5) times t0 = (0.75, 0.25, 1).
      {"ps_1_x texm3x3 computes the three dot products",
       texmVs + "technique Main { pass One { VertexShader = compile vs_1_1 VS();\n"
                "  PixelShader = asm { ps_1_3\n texcoord t0\n texm3x3pad t1, t0\n texm3x3pad t2, t0\n"
                " texm3x3 t3, t0\n mov r0, t3 }; } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {0.75f, 0.25f, 0.5f, 1}},
      // (u, v) = (0.75, 0.25): the right texel of stage 2.
      {"ps_1_x texm3x2tex samples at the two dot products",
       texmVs + "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[2] = (S);\n"
                "  PixelShader = asm { ps_1_1\n texcoord t0\n texm3x2pad t1, t0\n texm3x2tex t2, t0\n"
                " mov r0, t2 }; } }\n",
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("Tex", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u)); }, 4, 4,
       {0, 1, 0, 1}},
      // Stage 1 at (0.25, 0.5) is the left texel; the offset map's red moves it by
      // BumpEnvMat00 = 0.5 onto the right one.
      {"ps_1_x texbem moves the coordinates by the stage's bump matrix",
       "struct VO { float4 p : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; };\n"
       "VO VS(float4 p : POSITION) { VO o; o.p = p; o.t0 = 0.5; o.t1 = float4(0.25, 0.5, 0, 0); return o; }\n"
       "texture Offsets; sampler2D O = sampler_state { Texture = <Offsets>; };\n"
       "texture Tex; sampler2D S = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; };\n"
       "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[0] = (O); Sampler[1] = (S);\n"
       "  BumpEnvMat00[1] = 0.5; BumpEnvMat01[1] = 0; BumpEnvMat10[1] = 0; BumpEnvMat11[1] = 0;\n"
       "  PixelShader = asm { ps_1_1\n tex t0\n texbem t1, t0\n mov r0, t1 }; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         e.SetTexture("Offsets", t.Solid(0xFFFF0000u));
         // Red on the left, green on the right. The unmoved coordinate 0.25 would give red; 0.25 +
         // 0.5 * 1 = 0.75 gives the expected green.
         e.SetTexture("Tex", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u));
       },
       4, 4, {0, 1, 0, 1}},
      // t0 = (r 1, g 0, b 0, a 0.75): texreg2ar samples stage 1 at (0.75, 1), the right texel;
      // texreg2gb at (0, 0), the left one.
      {"ps_1_2 texdp3 is the dot product of the coordinates with the source",
       texmVs + "technique Main { pass One { VertexShader = compile vs_1_1 VS();\n"
                "  PixelShader = asm { ps_1_2\n texcoord t0\n texdp3 t1, t0\n mov r0, t1 }; } }\n",
       none, 4, 4, {0.75f, 0.75f, 0.75f, 0.75f}},
      {"ps_1_2 texdp3tex samples at that dot product",
       texmVs + "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[1] = (S);\n"
                "  PixelShader = asm { ps_1_2\n texcoord t0\n texdp3tex t1, t0\n mov r0, t1 }; } }\n",
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("Tex", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u)); }, 4, 4,
       {0, 1, 0, 1}},
      // The quad's coordinates run 0..1 over the 8 pixels.
      {"ps_2_x dsx and dsy are the screen derivatives",
       "technique Main { pass One { PixelShader = asm { ps_2_x\n def c0, 0, 0, 0, 1\n dcl t0.xy\n dsx r0, t0\n"
       " dsy r1, t0\n add r0.xy, r0, r1\n mov r0.zw, c0\n mov oC0, r0 }; } }\n",
       none, 4, 4, {0.125f, 0.125f, 0, 1}},
      {"ps_1_x texreg2ar samples at the source's alpha and red",
       texmVs + "texture Src; sampler2D T0 = sampler_state { Texture = <Src>; };\n"
                "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[0] = (T0); Sampler[1] = (S);\n"
                "  PixelShader = asm { ps_1_1\n tex t0\n texreg2ar t1, t0\n mov r0, t1 }; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         // Alpha is 192 / 255 = 0.753, beyond the middle of the two texels, so using it as the
         // horizontal coordinate picks the green one.
         e.SetTexture("Src", t.Solid(0xC0FF0000u));
         e.SetTexture("Tex", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u));
       },
       4, 4, {0, 1, 0, 1}},
      {"ps_1_x texreg2gb samples at the source's green and blue",
       texmVs + "texture Src; sampler2D T0 = sampler_state { Texture = <Src>; };\n"
                "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[0] = (T0); Sampler[1] = (S);\n"
                "  PixelShader = asm { ps_1_1\n tex t0\n texreg2gb t1, t0\n mov r0, t1 }; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         // The same textures as for texreg2ar. Green is 0, so the lookup lands on the left texel
         // and the result is red. Confusing the two instructions would therefore fail both
         // entries.
         e.SetTexture("Src", t.Solid(0xC0FF0000u));
         e.SetTexture("Tex", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u));
       },
       4, 4, {1, 0, 0, 1}},
      // Normal (0, 0, 1), eye (1, 0, 0.5): the reflection (-1, 0, 0.5) looks at the -x face;
      // the normal itself would show +z and the eye +x.
      {"ps_1_x texm3x3spec samples the eye vector reflected about the normal",
       "struct VO { float4 p : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2;\n"
       "            float4 t3 : TEXCOORD3; };\n"
       "VO VS(float4 p : POSITION) { VO o; o.p = p; o.t0 = float4(0, 0, 1, 0); o.t1 = float4(1, 0, 0, 0);\n"
       "  o.t2 = float4(0, 1, 0, 0); o.t3 = float4(0, 0, 1, 0); return o; }\n"
       "texture Env; samplerCUBE C = sampler_state { Texture = <Env>; };\n"
       "technique Main { pass One { VertexShader = compile vs_1_1 VS(); Sampler[3] = (C);\n"
       "  PixelShader = asm { ps_1_1\n def c0, 1, 0, 0.5, 0\n texcoord t0\n texm3x3pad t1, t0\n"
       " texm3x3pad t2, t0\n texm3x3spec t3, t0, c0\n mov r0, t3 }; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         // The reflection is 2 * (N.E) * N - (N.N) * E = (0, 0, 1) - (1, 0, 0.5) = (-1, 0, 0.5).
         // Its largest component is -x, the second face, which is green; +x would be red and +z
         // yellow.
         e.SetTexture("Env", FacesCube(t, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFF00FFFFu}));
       },
       4, 4, {0, 1, 0, 1}},
      {"ps_1_4 bem adds the bump matrix times the second source",
       "technique Main { pass One { BumpEnvMat00[2] = 0.5; BumpEnvMat01[2] = 0.25;\n"
       "  PixelShader = asm { ps_1_4\n def c0, 0.25, 0.5, 0, 0\n def c1, 1, 0, 0, 0\n bem r2.rg, c0, c1\n"
       " mov r0, r2 }; } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {0.75f, 0.75f, 0, 0}},
      // Stage 0 reads coordinate set 1 (the right texel, green) into TEMP; stage 1 modulates
      // TEMP with the diffuse; stage 2 adds its texture; stage 3 is off.
      {"fixed-function stages behind a vertex shader with TexCoordIndex and TEMP",
       "struct VO { float4 p : POSITION; float4 c : COLOR0; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; };\n"
       "VO VS(float4 p : POSITION) { VO o; o.p = p; o.c = float4(0.5, 0.5, 0.5, 1);\n"
       "  o.t0 = float4(0.25, 0.5, 0, 0); o.t1 = float4(0.75, 0.5, 0, 0); return o; }\n"
       "texture A; texture B;\n"
       "technique Main { pass One { VertexShader = compile vs_2_0 VS(); Texture[0] = <A>; Texture[2] = <B>;\n"
       "  ColorOp[0] = SelectArg1; ColorArg1[0] = Texture; ResultArg[0] = Temp; TexCoordIndex[0] = 1;\n"
       "  ColorOp[1] = Modulate; ColorArg1[1] = Temp; ColorArg2[1] = Diffuse;\n"
       "  ColorOp[2] = Add; ColorArg1[2] = Texture; ColorArg2[2] = Current; AlphaOp[2] = SelectArg2;\n"
       "  ColorOp[3] = Disable; } }\n",
       [](EffectCases& t, fx::Effect& e) {
         // Coordinate set 0 points at the red texel and set 1 at the green one, so ignoring
         // TexCoordIndex would turn the result red.
         e.SetTexture("A", TwoTexels(t, 0xFFFF0000u, 0xFF00FF00u));
         // Adds 32 / 255 = 0.125 to every colour. Red and blue are 0 up to that point, so their
         // value comes from this stage alone.
         e.SetTexture("B", t.Solid(0xFF202020u));
       },
       4, 4, {0x20 / 255.0f, 0.5f + 0x20 / 255.0f, 0x20 / 255.0f, 1}},
      // Fog by the device: the quad's depth is 0.5 (no perspective), linear fog from 0 to 1
      // halves the colour towards blue, behind shader model 2 pixel stages too.
      {"fixed-function pass with linear table fog",
       fog + "technique Main { pass One { " + linearFog + " } }\n", none, 4, 4, {0.5f, 0.5f, 1, 1}},
      {"ps_2_0 output fogged by the device",
       fog + "technique Main { pass One { " + linearFog + " PixelShader = compile ps_2_0 Yellow(); } }\n", none, 4, 4,
       {0.5f, 0.5f, 0.5f, 1}},
      {"ps_3_0 does its own fog",
       fog + "technique Main { pass One { " + linearFog +
           " VertexShader = compile vs_3_0 Pass(); PixelShader = compile ps_3_0 Yellow(); } }\n",
       none, 4, 4, {1, 1, 0, 1}},
      {"the vertex shader's FOG output is the factor when neither mode is set",
       fog + "technique Main { pass One { FogEnable = true; FogColor = 0x0000FF; FogTableMode = None;\n"
             "  FogVertexMode = None; VertexShader = compile vs_2_0 Pass(); PixelShader = compile ps_2_0 Yellow(); } }\n",
       none, 4, 4, {0.25f, 0.25f, 0.75f, 1}},
      {"squared exponential fog",
       fog + "technique Main { pass One { FogEnable = true; FogColor = 0x0000FF; FogTableMode = Exp2;\n"
             "  FogDensity = 2; PixelShader = compile ps_2_0 Yellow(); } }\n",
       none, 4, 4, {std::exp(-1.0f), std::exp(-1.0f), 1 - std::exp(-1.0f), 1}},
      // Stage 0 writes the texture to TEMP, stage 1 modulates TEMP with the diffuse (white);
      // if TEMP were not kept the result would be black.
      {"the device's fixed-function stages with TEMP",
       "texture A;\n"
       "technique Main { pass One { Texture[0] = <A>; ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;\n"
       "  ResultArg[0] = Temp; ColorOp[1] = MultiplyAdd; ColorArg1[1] = Temp; ColorArg2[1] = Diffuse;\n"
       "  ColorArg0[1] = Temp; ColorOp[2] = Disable; } }\n",
       [](EffectCases& t, fx::Effect& e) { e.SetTexture("A", t.Solid(0xFF004000u)); }, 4, 4,
       {0, 2 * 0x40 / 255.0f, 0, 1}},
      {"a uniform parameter written inside the body",
       "float Clock = 3;\n"
       "float4 Shade(float2 tc : TEXCOORD0, uniform float t) : COLOR { t = frac(t * 0.25); return float4(tc, t, 1); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(Clock); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC, kC, 0.75f, 1}},
      // A uniform parameter no argument fills stays a constant of the program.
      {"a uniform entry parameter without an argument",
       "float4 Shade(float2 tc : TEXCOORD0, uniform float4 tint, uniform float k) : COLOR { return tint * k + tc.x; }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(float4(0.25, 0.5, 0.75, 1)); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC, kC, kC, kC}},
      {"a scalar argument widens to a uniform vector parameter",
       "float Gain = 0.5;\n"
       "float3 Scale(float3 v, uniform float3 k) { return v * k; }\n"
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR { return float4(Scale(tc.xyx, Gain), 1); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC / 2, kC / 2, kC / 2, 1}},
      {"a flat initialiser fills an array of structs",
       "struct Light { float3 dir; float power; };\n"
       "static Light Lights[2] = { { 0, 0, 1, 2 }, { 0, 1, 0, 3 } };\n"
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR { return float4(Lights[1].dir * Lights[0].power, Lights[1].power); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {0, 2, 0, 3}},
      {"a flat initialiser fills a function-local array",
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR\n"
       "{ float4 acc[2] = { 1, 0, 0, 1, 0, 1, 0, 1 };\n  return acc[0] * tc.x + acc[1] * 0.25; }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC, 0.25f, 0, kC + 0.25f}},
      {"a constructor of several variables on the left of an assignment",
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR\n"
       "{ float2 lo, hi;\n  float4(lo, hi) = float4(tc, tc * 3); return float4(lo, hi.yx); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC, kC, kC * 3, kC * 3}},
      {"a partial matrix swizzle is a vector",
       "float4x4 View;\n"
       "float4 Vert(float4 p : POSITION, out float3 eye : TEXCOORD0) : POSITION\n"
       "{ eye = mul(View._m30_m31_m32, (float3x3)View) + View._11_22_33; return p; }\n"
       "float4 Shade(float3 eye : TEXCOORD0) : COLOR { return float4(eye, 1); }\n"
       "technique Main { pass One { VertexShader = compile vs_2_0 Vert(); PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect& e) {
         // Names with m count from zero and names without it from one, so _m30_m31_m32 is the
         // translation row and _11_22_33 the diagonal. The row (0.25, 0.125, 0.0625) times the 3x3
         // part gives (0.5, 0.125, 0.0625), and adding the diagonal (2, 1, 1) gives (2.5, 1.125,
         // 1.0625).
         math::Matrix v;
         v(0, 0) = 2;
         v(3, 0) = 0.25f;
         v(3, 1) = 0.125f;
         v(3, 2) = 0.0625f;
         e.SetMatrix("View", v);
       },
       4, 4, {0.5f + 2, 0.125f + 1, 0.0625f + 1, 1}},
      {"a struct under one semantic takes consecutive registers",
       "struct Pair { float3 a; float3 b; };\n"
       "void Vert(inout float4 p : POSITION, out Pair q : TEXCOORD0) { q.a = float3(0.25, 0.5, 1); q.b = p.zyx; }\n"
       "float4 Shade(Pair q : TEXCOORD0) : COLOR { return float4(q.a * q.b, 1); }\n"
       "technique Main { pass One { VertexShader = compile vs_2_0 Vert(); PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 6, 2, {0.25f * 0.5f, 0.5f * 0.5f, 0.5f, 1}},
      // The fixed vertex stage feeds TEXCOORD0 only; the others read zero.
      {"a pixel array input with a semantic behind the fixed vertex stage",
       "float4 Shade(float2 uv : TEXCOORD0, float2 more[2] : TEXCOORD1) : COLOR\n"
       "{ return float4(uv + more[0] - more[1], 0, 1); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {kC, kC, 0, 1}},
      {"lerp of matrices is element by element", lerpWvp, shiftHalfway, 2, 4, {0, 0, 0, 0}},
      {"lerp of matrices is element by element (covered side)", lerpWvp, shiftHalfway, 6, 4, {1, 0.5f, 0.25f, 1}},
      // A written parameter is the shader's own copy from the assignment on, whatever
      // construct reads or writes it afterwards.
      {"a written parameter read as an array",
       "float4 Tint = {0.25, 0.5, 0.75, 1};\n"
       "float4 Shade() : COLOR { Tint.x = 1; float w[4] = (float[4])Tint; return float4(w[0], w[1], w[2], w[3]); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       none, 4, 4, {1, 0.5f, 0.75f, 1}},
      {"a parameter written through a constructor on the left",
       "float4 Tint = {0.25, 0.5, 0.75, 1};\n"
       "float4 Shade() : COLOR { float2(Tint.xy) = float2(1, 0); return Tint; }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       none, 4, 4, {1, 0, 0.75f, 1}},
      // Source times the factor, nothing of the target.
      {"BlendFactor set by a pass",
       "float4 Shade() : COLOR { return float4(1, 1, 0.5, 1); }\n"
       "technique Main { pass One { AlphaBlendEnable = true; SrcBlend = BlendFactor; DestBlend = Zero;\n"
       "  BlendFactor = 0x80FF4000; PixelShader = compile ps_2_0 Shade(); } }\n",
       [](EffectCases&, fx::Effect&) {}, 4, 4, {1, 0x40 / 255.0f, 0, 0x80 / 255.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fxtest::ResetStates();
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    // The zeros matter to the entries that probe beside a shifted quad: an untouched pixel must
    // read as 0, 0, 0, 0.
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    std::string errors;
    auto e = fx::Effect::Create(Device(), c.text, "shape.fx", &errors);
    EXPECT_NE(e, nullptr) << errors;
    if (!e) continue;
    // Loading alone is not enough, since a file may load with some of its techniques unusable.
    // Equal counts mean that none was dropped.
    EXPECT_EQ(e->UsableTechniqueCount(), e->TechniqueCount());
    // No technique is chosen, as each text holds just one. The setup still has to precede Begin
    // and BeginPass, which apply the parameters.
    c.setup(*this, *e);
    e->Begin();
    EXPECT_TRUE(e->BeginPass(0));
    // No parameter has changed since BeginPass, so this must leave the picture as it would be
    // without the call. It takes the effect through the order of calls a Direct3D 9 host uses.
    e->CommitChanges();
    fxtest::DrawQuad(fxtest::FullScreenQuad());
    e->EndPass();
    e->End();
    auto px = fxtest::Read(Device().GetSurfaceLevel(target_));
    ExpectNear(At(px, kSize, c.x, c.y), c.expected, c.what);
    // Entries bind textures up to stage 3, the cube of the reflection entry. Clearing stages 0 to
    // 3 keeps them out of the next draw.
    for (int s = 0; s < 4; ++s) Device().SetTexture(s, {});
  }
}

// A technique that cannot be used costs only itself: the file loads with the others, the
// loader counts the usable ones and names the file, the line and the construct; a file with
// none usable does not load. Genuinely broken files are refused with file and line.
TEST_F(EffectCases, UnusableTechniquesAreCountedAndCostOnlyThemselves) {
  const std::string good = "float4 Good() : COLOR { return 1; }\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<fx::Define> defines;
    int usable;  // -1: the file does not load
    // Fragments that must all occur in the collected text, in any order. An empty list demands
    // nothing of the text and leaves the count of usable techniques as the check.
    std::vector<std::string> messages;
  } cases[] = {
      {"an instruction without a translation",
       good + "technique Fine { pass P { PixelShader = compile ps_2_0 Good(); } }\n"
              "technique Asm { pass P { PixelShader = asm { ps_2_0\n  texbem r0, t0\n  mov oC0, r0 }; } }\n",
       {}, 1, {"shape.fx(4): error:", "texbem", "'Asm'", "1 of 2 techniques"}},
      {"a shader the compiler refuses",
       good + "float4 Bad() : TEXCOORD0 { return 1; }\n"
              "technique Broken { pass P { PixelShader = compile ps_2_0 Bad(); } }\n"
              "technique Fine { pass P { PixelShader = compile ps_2_0 Good(); } }\n",
       {}, 1, {"shape.fx(3)", "TEXCOORD0", "'Broken'"}},
      {"an error inside an asm block names the asm line",
       good + "technique Fine { pass P { PixelShader = compile ps_2_0 Good(); } }\n"
              "technique Asm { pass P { PixelShader = asm { ps_2_0\n  mov r0, c0\n\n  frobnicate r0, r0\n"
              "  mov oC0, r0 }; } }\n",
       {}, 1, {"shape.fx(6): error:", "frobnicate"}},
      {"a sampler state value out of range",
       "texture T; sampler2D S = sampler_state { Texture = <T>;\n  MaxAnisotropy = 4444444444.0; };\n"
       "float4 Bad(float2 tc : TEXCOORD0) : COLOR { return tex2D(S, tc); }\n"
       "technique Broken { pass P { PixelShader = compile ps_2_0 Bad(); } }\n" +
           good + "technique Fine { pass P { PixelShader = compile ps_2_0 Good(); } }\n",
       {}, 1, {"shape.fx(2): error:", "MaxAnisotropy", "out of range", "'Broken'"}},
      {"a profile macro only the host defines",
       "float4 Tint[NUM_TINTS];\nfloat4 Shade(float2 tc : TEXCOORD0) : COLOR { return Tint[0] * tc.x; }\n"
       "technique Main { pass One { PixelShader = compile PROFILE Shade(); } }\n",
       {}, -1, {"shape.fx(3): error:", "'PROFILE'", "undefined macro", "none of the 1 techniques"}},
      {"the same file with the host's macros",
       "float4 Tint[NUM_TINTS];\nfloat4 Shade(float2 tc : TEXCOORD0) : COLOR { return Tint[0] * tc.x; }\n"
       "technique Main { pass One { PixelShader = compile PROFILE Shade(); } }\n",
       {{"PROFILE", "ps_2_0"}, {"NUM_TINTS", "2"}}, 1, {}},
      {"an include that is not there",
       "#include \"not_there/common.fxh\"\n"
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR { return float4(tc, 0, 1); }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       {}, -1, {"shape.fx(1)", "common.fxh"}},
      {"a parse error",
       "float4 Shade(float2 tc : TEXCOORD0) : COLOR { return float4(tc, 0, 1) }\n"
       "technique Main { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
       {}, -1, {"shape.fx(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two channels: a file that loads reports its unusable techniques as warnings, while a file
    // that does not load explains itself in errors.
    std::string warnings, errors;
    os::SetWarningSink([&](std::string_view text) { warnings += std::string(text) + "\n"; });
    // A fresh cache for each entry. Two of them share the same text and name and differ only in
    // their defines, and neither may see the other's outcome.
    fx::ProgramCache cache;
    auto compiled = cache.GetEffect(c.text, "shape.fx", &errors, c.defines);
    std::shared_ptr<fx::DevicePrograms> programs;
    // Loading has two steps. GetEffect can refuse the text itself, and GetPrograms then builds the
    // shaders for the device; with nothing from the first, the second is skipped.
    if (compiled) programs = cache.GetPrograms(Device(), compiled, &errors);
    // Comes before the assertions because a failing ASSERT leaves the test at once, and the sink
    // would then still refer to strings that no longer exist.
    os::SetWarningSink(nullptr);
    const std::string& said = c.usable < 0 ? errors : warnings;
    if (c.usable < 0) {
      // Either step may be the one that refuses the file. The test does not fix which, only that
      // no complete set of programs results.
      EXPECT_TRUE(!compiled || !programs) << "loaded";
    } else {
      // Has to stop the test, since the next check reads through the compiled pointer.
      ASSERT_TRUE(compiled && programs) << errors;
      EXPECT_EQ(compiled->usableTechniques, c.usable);
    }
    // Prints the whole collected text on a miss, so a reworded message can be compared with the
    // fragment at once.
    for (auto& m : c.messages) EXPECT_NE(said.find(m), std::string::npos) << "'" << m << "' not in:\n" << said;
  }
}

}  // namespace

namespace {

// ps_1_4 texdepth and ps_1_3 texm3x2depth write the depth the test compares: a quad at
// depth 0.5 drawn after them with ZFunc Less is hidden where they wrote 0.25, and shows
// where they wrote 0.75.
TEST_F(EffectCases, TextureDepthInstructionsWriteTheDepth) {
  // The part both instructions share. VS hands Depth over in t1.x, and Late draws red with Less
  // and without writing depth, so whether red appears depends only on what the first technique
  // left in the depth buffer.
  const std::string vs =
      "struct VO { float4 p : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; };\n"
      "float Depth;\n"
      "VO VS(float4 p : POSITION) { VO o; o.p = p; o.t0 = float4(1, 0, 0, 0); o.t1 = float4(Depth, 0, 0, 0);\n"
      "  o.t2 = float4(1, 0, 0, 0); return o; }\n"
      "float4 Red() : COLOR { return float4(1, 0, 0, 1); }\n"
      "technique Late { pass P { ZEnable = true; ZWriteEnable = false; ZFunc = Less; PixelShader = compile ps_2_0 Red(); } }\n";
  const struct {
    const char* what;
    // Both shaders write depth as a quotient with divisor 1. For texdepth it is r5.r / r5.g =
    // Depth / 1; for texm3x2depth the dot products of t1 and t2 with t0 = (1, 0, 0) give Depth and
    // 1. Both output black, so red can only come from Late.
    std::string technique;
  } cases[] = {
      {"texdepth", "technique Depth { pass P { ZEnable = true; ZWriteEnable = true; ZFunc = Always;\n"
                   "  VertexShader = compile vs_1_1 VS();\n"
                   "  PixelShader = asm { ps_1_4\n def c0, 0, 1, 0, 0\n texcrd r5.rgb, t1\n mov r5.g, c0.g\n"
                   " phase\n texdepth r5\n mov r0, c0 }; } }\n"},
      {"texm3x2depth", "technique Depth { pass P { ZEnable = true; ZWriteEnable = true; ZFunc = Always;\n"
                       "  VertexShader = compile vs_1_1 VS();\n"
                       "  PixelShader = asm { ps_1_3\n def c0, 0, 0, 0, 0\n texcoord t0\n texm3x2pad t1, t0\n"
                       " texm3x2depth t2, t0\n mov r0, c0 }; } }\n"},
  };
  for (auto& c : cases) {
    // The values lie on both sides of the quad's own depth 0.5, and both are needed. If the
    // shader's value were ignored, the buffer would hold 0.5, Less would fail and 0.75 would show
    // no red. If no depth were written at all, the cleared 1.0 would let red through at 0.25.
    for (float depth : {0.25f, 0.75f}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(depth));
      std::string errors;
      auto e = fx::Effect::Create(Device(), vs + c.technique, "depth.fx", &errors);
      ASSERT_NE(e, nullptr) << errors;
      fxtest::ResetStates();
      Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
      // Depth is cleared to the far value 1.0 along with the colour, so nothing from the preceding
      // round decides the comparison.
      Device().Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);
      // Set once, ahead of both techniques, so the value is there when the first pass begins.
      e->SetFloat("Depth", depth);
      // The order is essential: Depth must fill the buffer before Late is tested against it.
      for (const char* technique : {"Depth", "Late"}) {
        ASSERT_TRUE(e->SetTechnique(technique));
        e->Begin();
        EXPECT_TRUE(e->BeginPass(0));
        e->CommitChanges();
        // Both techniques draw the same quad at 0.5, so the depth the first one leaves can differ
        // from that only through its pixel shader.
        fxtest::DrawQuad(fxtest::FullScreenQuad(0.5f));
        e->EndPass();
        e->End();
      }
      auto px = fxtest::Read(Device().GetSurfaceLevel(target_));
      const fxtest::Pixel& p = At(px, kSize, kSize / 2, kSize / 2);
      // An exact comparison is possible because the shaders output 0 or 1 in red and nothing is
      // blended or filtered.
      EXPECT_EQ(p.r, depth < 0.5f ? 0.0f : 1.0f) << "red where the late quad passed";
    }
  }
}

}  // namespace
