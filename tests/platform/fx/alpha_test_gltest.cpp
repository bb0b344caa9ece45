// The alpha test behind an effect's pixel program compares like the built-in program does:
// the output alpha as a byte against the 0..255 reference, for every compare function.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "platform/fx/effect.h"

namespace {

using namespace gfx;

// Draws three white pixels whose alphas lie just below, at and just above a reference of 128, then
// reads back which of them the alpha test let through. ThreeAlphas does one such run, either with
// the device's own program or inside a pass of the small effect below, which hands the vertex
// colour on unchanged. The test calls it both ways for each compare function and holds both
// results to the same table.
const char* const kDiffuseEffect = R"(
struct VS_OUTPUT { float4 Pos : POSITION; float4 Col : COLOR0; };
VS_OUTPUT VS(float4 Pos : POSITION, float4 Col : COLOR0) { VS_OUTPUT o; o.Pos = Pos; o.Col = Col; return o; }
float4 PS(VS_OUTPUT i) : COLOR0 { return i.Col; }
technique Diffuse { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";

// Red of three pixels drawn with alphas 127, 128, 129 against reference 128.
std::vector<int> ThreeAlphas(Cmp func, fx::Effect* effect) {
  Device& d = fxtest::Device();
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  d.SetRenderState(RenderState::AlphaTestEnable, 1);
  d.SetRenderState(RenderState::AlphaRef, 128);
  d.SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(func));
  d.SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgDiffuse);
  if (effect) {
    effect->SetTechnique("Diffuse");
    effect->Begin();
    EXPECT_TRUE(effect->BeginPass(0));
    effect->CommitChanges();
  }
  // The target was cleared to 0 and the quads are white, so a red of 255 means the pixel passed
  // and 0 that it was discarded. With Less, 127 passes while 128 and 129 fail: {255, 0, 0}.
  for (int i = 0; i < 3; ++i)
    fxtest::DrawQuad(gfxtest::PixelQuad(i, 0, i + 1, 1, 3, 1, ColorArgb(127 + i, 255, 255, 255)));
  if (effect) {
    effect->EndPass();
    effect->End();
  }
  d.SetRenderState(RenderState::AlphaTestEnable, 0);
  std::vector<float> px = fxtest::Read(d.GetRenderTarget(0));
  std::vector<int> red;
  // Adding 0.5 before the cast rounds to the nearest step, so a channel read back as 0.9999 still
  // counts as 255.
  for (uint32_t x = 0; x < 3; ++x) red.push_back(static_cast<int>(fxtest::At(px, 3, x, 0).r * 255.0f + 0.5f));
  return red;
}

TEST(EffectAlphaTest, SamePixelsAsTheBuiltInProgramForEveryCompareFunction) {
  fxtest::ResetStates();
  Device& d = fxtest::Device();
  TextureHandle rt = fxtest::MakeTarget(3, 1, Format::A8R8G8B8);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  std::string errors;
  auto effect = fx::Effect::Create(d, kDiffuseEffect, "alpha_test.fx", &errors);
  ASSERT_NE(nullptr, effect) << errors;
  struct Case {
    Cmp func;
    std::vector<int> d3d9;  // the classic device's pixels for alphas 127, 128, 129
  } cases[] = {{Cmp::Never, {0, 0, 0}},           {Cmp::Less, {255, 0, 0}},      {Cmp::Equal, {0, 255, 0}},
               {Cmp::LessEqual, {255, 255, 0}},   {Cmp::Greater, {0, 0, 255}},   {Cmp::NotEqual, {255, 0, 255}},
               {Cmp::GreaterEqual, {0, 255, 255}}, {Cmp::Always, {255, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.func));
    EXPECT_EQ(c.d3d9, ThreeAlphas(c.func, nullptr)) << "built-in program";
    EXPECT_EQ(c.d3d9, ThreeAlphas(c.func, effect.get())) << "effect pass";
  }
  effect.reset();
  // The back buffer is bound again before the texture behind the current target is destroyed.
  d.SetRenderTarget(0, d.GetBackBuffer());
  d.DestroyTexture(rt);
}

}  // namespace
