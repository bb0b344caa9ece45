// Effect files in the Direct3D 9 style, drawn on a real GL device.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "platform/fx/effect.h"
#include "platform/fx/program_cache.h"

namespace {

using fxtest::At;
using fxtest::Device;

// Loads a new effect on each call, so a test starts from the file's initialisers whatever an
// earlier one set. The failure check is EXPECT because ASSERT needs a void function; the
// compiler's messages go into the test output.
std::unique_ptr<fx::Effect> LoadBasic() {
  std::string errors;
  auto e = fx::Effect::Create(Device(), fxtest::ReadFxFile("basic.fx"), "basic.fx", &errors);
  EXPECT_NE(e, nullptr) << errors;
  return e;
}

// Expected pixel ranges and sample points are worked out for this size: a clip coordinate c falls
// at (c + 1) / 2 * 16, so clip 0 is column 8.
constexpr uint32_t kSize = 16;

class EffectGl : public fxtest::TargetTest<kSize> {
 protected:
  // A 2 x 1 A8R8G8B8 texture: black, then white.
  gfx::TextureHandle BlackWhite(uint32_t left = 0xFF000000u, uint32_t right = 0xFFFFFFFFu) {
    // Across a full-screen quad, point sampling shows the left texel in columns 0..7 and the right
    // one in columns 8..15.
    return Texture(2, 1, {left, right});
  }
};

TEST_F(EffectGl, MulWithTranslationMovesVertexWhereCpuProductSays) {
  auto e = LoadBasic();
  ASSERT_TRUE(e->SetTechnique("Matrix"));
  // A quad over the lower-left clip quarter, scaled by 0.5 and moved right and up.
  math::Matrix m(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
  // The offsets sit in the matrix's last row. If the upload were transposed they would feed w
  // instead of x and y, and the square would land elsewhere.
  ASSERT_TRUE(e->SetMatrix("g_mWorldViewProjection", m));
  std::vector<fxtest::Vertex> quad = fxtest::FullScreenQuad();
  for (auto& v : quad) {
    v.x = v.x < 0 ? -1.0f : 0.0f;
    v.y = v.y < 0 ? -1.0f : 0.0f;
  }
  Draw(*e, quad);
  // Row vector times matrix: x' = 0.5 x + 0.5, y' = 0.5 y + 0.5, so clip x and y span 0..0.5:
  // columns 8..11 and (y up, row 0 at the top) rows 4..7.
  auto px = Pixels();
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      // Upper bounds are exclusive: the edge at clip 0.5 falls on column 12, whose centre at 12.5
      // is outside.
      bool inside = x >= 8 && x < 12 && y >= 4 && y < 8;
      EXPECT_EQ(At(px, kSize, x, y).r, inside ? 1.0f : 0.0f) << x << "," << y;
    }
}

TEST_F(EffectGl, ParameterSettersReachTheShader) {
  // One row: pick the technique, run set on a new effect, draw, then compare one pixel with
  // expected.
  struct Case {
    const char* what;
    const char* technique;
    std::function<void(fx::Effect&)> set;
    fxtest::Pixel expected;
  };
  math::Matrix m;
  // The element is off the diagonal, so a transposed upload would put 0.625 at (2, 1) and the
  // alpha check would miss it.
  m(1, 2) = 0.625f;
  const Case cases[] = {
      {"initialisers", "Values", [](fx::Effect&) {}, {0.25f, 0.2f, 0.75f, 0.0f}},
      {"vector initialiser with expression", "Init", [](fx::Effect&) {}, {0.5f, 0.75f, -0.25f, 0.125f}},
      {"SetFloat SetVector SetInt SetMatrix", "Values",
       [&](fx::Effect& e) {
         EXPECT_TRUE(e.SetFloat("g_f", 0.5f));
         EXPECT_TRUE(e.SetVector("g_v", {0, 0.125f, 0, 0}));
         // Blue follows the integer at 0.25 per unit: 2 gives 0.5 here, and the 1 stored through
         // SetFloat in a later row gives 0.25.
         EXPECT_TRUE(e.SetInt("g_i", 2));
         EXPECT_TRUE(e.SetMatrix("g_m", m));
       },
       {0.5f, 0.125f, 0.5f, 0.625f}},
      {"SetValue fills in natural order", "Init",
       [](fx::Effect& e) {
         // Four different values, so a swapped component shows up. 1.5 and 2.0 also need a target
         // that does not clamp to 1. SetValue takes its size in bytes, here 16.
         const float v[4] = {0.0625f, 1.5f, 2.0f, 0.25f};
         EXPECT_TRUE(e.SetValue("g_init", v, sizeof v));
       },
       {0.0625f, 1.5f, 2.0f, 0.25f}},
      {"SetFloat on an int converts", "Values",
       [](fx::Effect& e) { EXPECT_TRUE(e.SetFloat("g_i", 1.0f)); }, {0.25f, 0.2f, 0.25f, 0.0f}},
      {"unknown names are ignored", "Values",
       [](fx::Effect& e) { EXPECT_FALSE(e.SetFloat("g_missing", 9.0f)); }, {0.25f, 0.2f, 0.75f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new effect per row keeps one row's values out of the next, which lets three rows expect
    // initialiser values.
    auto e = LoadBasic();
    ASSERT_TRUE(e->SetTechnique(c.technique));
    e->SetMatrix("g_mWorldViewProjection", math::Matrix());
    c.set(*e);
    // Clearing first means a draw that produces nothing cannot pass on the previous row's pixel.
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    Draw(*e);
    fxtest::Pixel p = At(Pixels(), kSize, 5, 5);
    EXPECT_FLOAT_EQ(p.r, c.expected.r);
    EXPECT_FLOAT_EQ(p.g, c.expected.g);
    EXPECT_FLOAT_EQ(p.b, c.expected.b);
    EXPECT_FLOAT_EQ(p.a, c.expected.a);
  }
}

TEST_F(EffectGl, CommitChangesPushesValuesSetAfterBegin) {
  auto e = LoadBasic();
  e->SetTechnique("Values");
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  e->Begin();
  e->BeginPass(0);
  // The initialiser is 0.25 and the value changes only once the pass is open, so reading 0.75 back
  // proves that CommitChanges delivered it.
  e->SetFloat("g_f", 0.75f);
  EXPECT_TRUE(e->CommitChanges());
  auto quad = fxtest::FullScreenQuad();
  fxtest::DrawQuad(quad);
  e->EndPass();
  e->End();
  EXPECT_FLOAT_EQ(At(Pixels(), kSize, 3, 3).r, 0.75f);
}

TEST_F(EffectGl, Tex2DThroughSamplerStateAndThroughStageRegister) {
  // The two textures share no colour, so sampling the wrong one fails. This one reaches the shader
  // through an effect parameter, the other through device stage 3.
  gfx::TextureHandle viaParam = BlackWhite(0xFF000000u, 0xFFFF0000u);  // black | red
  gfx::TextureHandle viaStage = BlackWhite(0xFF00FF00u, 0xFF0000FFu);  // green | blue
  auto e = LoadBasic();
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  ASSERT_TRUE(e->SetTexture("g_tex", viaParam));
  Device().SetTexture(3, viaStage);
  // Point filtering keeps the halves pure: pixel 2 samples u = 2.5 / 16, about 0.16, in the left
  // texel, and pixel 13 samples 13.5 / 16, about 0.84, in the right.
  Device().SetSamplerState(3, gfx::SamplerState::MagFilter, static_cast<uint32_t>(gfx::Filter::Point));

  e->SetTechnique("Tex");
  Draw(*e);
  auto px = Pixels();
  EXPECT_EQ(At(px, kSize, 2, 8).r, 0.0f);
  EXPECT_EQ(At(px, kSize, 13, 8).r, 1.0f);
  EXPECT_EQ(Device().GetTexture(0), gfx::TextureHandle{}) << "End restores the stage the pass bound";

  e->SetTechnique("Stage");
  Draw(*e);
  px = Pixels();
  EXPECT_EQ(At(px, kSize, 2, 8).g, 1.0f);
  EXPECT_EQ(At(px, kSize, 13, 8).b, 1.0f);
  // The test bound stage 3 itself, outside any pass, so it unbinds it here before destroying the
  // texture.
  Device().SetTexture(3, {});
  Device().DestroyTexture(viaParam);
  Device().DestroyTexture(viaStage);
}

TEST_F(EffectGl, PassSamplerStatesYieldToLaterDeviceCallsAndAreRestored) {
  gfx::TextureHandle t = BlackWhite();
  auto e = LoadBasic();
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  e->SetTexture("g_tex", t);
  e->SetTechnique("Tex");
  // Anisotropic differs from both the pass's Point and the override's Linear, so finding it after
  // End can only mean it was restored.
  const uint32_t before = static_cast<uint32_t>(gfx::Filter::Anisotropic);
  Device().SetSamplerState(0, gfx::SamplerState::MagFilter, before);

  auto quad = fxtest::FullScreenQuad();
  for (bool override : {false, true}) {
    SCOPED_TRACE(override ? "device call after Begin" : "pass state");
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    e->Begin();
    e->BeginPass(0);
    EXPECT_EQ(Device().GetSamplerState(0, gfx::SamplerState::MagFilter), static_cast<uint32_t>(gfx::Filter::Point));
    if (override)
      Device().SetSamplerState(0, gfx::SamplerState::MagFilter, static_cast<uint32_t>(gfx::Filter::Linear));
    // In the override round this must not put the pass's Point back over the Linear just set on
    // the device.
    e->CommitChanges();
    fxtest::DrawQuad(quad);
    e->EndPass();
    e->End();
    // Holds in both rounds: End returns to the value from before Begin, even when the state was
    // changed again in between.
    EXPECT_EQ(Device().GetSamplerState(0, gfx::SamplerState::MagFilter), before);
    // Pixel 5 samples u = 5.5 / 16, between the two texel centres: point gives black,
    // linear a blend of black and white.
    float r = At(Pixels(), kSize, 5, 8).r;
    if (override) {
      // At u = 0.34375 linear filtering weights white by 0.34375 * 2 - 0.5 = 0.1875. The wide
      // bounds leave room for the precision of the hardware filter.
      EXPECT_GT(r, 0.05f);
      EXPECT_LT(r, 0.95f);
    } else {
      EXPECT_EQ(r, 0.0f);
    }
  }
  Device().DestroyTexture(t);
}

TEST_F(EffectGl, PassRenderStatesAppliedByBeginRestoredByEnd) {
  auto e = LoadBasic();
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  e->SetTechnique("Blend");
  Device().Clear(0, nullptr, gfx::kClearTarget, gfx::ColorArgb(255, 0, 0, 255), 1.0f, 0);  // blue
  const uint32_t cullBefore = Device().GetRenderState(gfx::RenderState::CullMode);
  e->Begin();
  e->BeginPass(0);
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::AlphaBlendEnable), 1u);
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::SrcBlend), static_cast<uint32_t>(gfx::Blend::One));
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::CullMode), static_cast<uint32_t>(gfx::Cull::CW));
  // The pass culls clockwise triangles; draw the quad counter-clockwise so it stays.
  auto quad = fxtest::FullScreenQuad();
  // Swapping two corners of a triangle reverses its winding; both triangles of the quad need it.
  std::swap(quad[1], quad[2]);
  std::swap(quad[4], quad[5]);
  fxtest::DrawQuad(quad);
  e->EndPass();
  e->End();
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::AlphaBlendEnable), 0u);
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::CullMode), cullBefore);
  EXPECT_EQ(Device().GetProgram(), gfx::ProgramHandle{});
  fxtest::Pixel p = At(Pixels(), kSize, 7, 7);  // blue + g_init, added by One/One
  EXPECT_FLOAT_EQ(p.r, 0.5f);
  EXPECT_FLOAT_EQ(p.g, 0.75f);
  // The source blue is -0.25 and must be blended unclamped: 1 - 0.25 = 0.75, whereas clamping it
  // to 0 first would leave 1.
  EXPECT_FLOAT_EQ(p.b, 1.0f - 0.25f);
}

TEST_F(EffectGl, Color0To3GoToFourTargets) {
  gfx::TextureHandle t[3];
  for (int i = 0; i < 3; ++i) {
    t[i] = fxtest::MakeTarget(kSize, kSize, gfx::Format::A32B32G32R32F);
    // Target 0 stays the fixture's own, so the extra textures take slots 1..3 and t[i - 1] belongs
    // to slot i when reading back.
    Device().SetRenderTarget(i + 1, Device().GetSurfaceLevel(t[i]));
  }
  auto e = LoadBasic();
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  e->SetTechnique("Mrt");
  Draw(*e);
  // Each output has its own colour, so crossed outputs fail. The fractions are exact in binary,
  // which allows EXPECT_EQ.
  fxtest::Pixel expected[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.25f, 0.125f, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    fxtest::Pixel p = At(fxtest::Read(Device().GetSurfaceLevel(i == 0 ? target_ : t[i - 1])), kSize, 4, 9);
    EXPECT_EQ(p.r, expected[i].r);
    EXPECT_EQ(p.g, expected[i].g);
    EXPECT_EQ(p.b, expected[i].b);
  }
  // Slots 1..3 are emptied before their textures go, so later draws on this device write to one
  // target again.
  for (int i = 0; i < 3; ++i) {
    Device().SetRenderTarget(i + 1, {});
    Device().DestroyTexture(t[i]);
  }
}

TEST_F(EffectGl, VposIsThePixelIndex) {
  auto e = LoadBasic();
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  e->SetTechnique("VPos");
  Draw(*e);
  auto px = Pixels();
  // The steps of 5 and 3 both reach 0 and 15, so opposite edges are checked. The shader must give
  // whole indices, not centres at +0.5, and rows counted from the top: counting from the bottom
  // would read 15 at y = 0.
  for (uint32_t y = 0; y < kSize; y += 5)
    for (uint32_t x = 0; x < kSize; x += 3) {
      EXPECT_EQ(At(px, kSize, x, y).r, static_cast<float>(x));
      EXPECT_EQ(At(px, kSize, x, y).g, static_cast<float>(y));
    }
}

// A file in the style of the demo's shaders: a shared header by #include, arrays,
// static constants, half types, several techniques, tex2Dlod in the vertex shader,
// tex2Dproj, VFACE, a DEPTH output and a pass without a vertex shader.
TEST_F(EffectGl, DemoStyleFileCompilesAndDraws) {
  std::string errors;
  auto e = fx::Effect::Create(Device(), fxtest::ReadFxFile("scene.h"), std::string(DP_TEST_DATA) + "/fx/scene.h", &errors);
  ASSERT_NE(e, nullptr) << errors;
  gfx::TextureHandle noise = BlackWhite(0xFFFF0000u, 0xFF0000FFu);  // red | blue
  gfx::TextureHandle diffuse = BlackWhite();                        // black | white
  ASSERT_TRUE(e->SetTexture("g_tNoise", noise));
  ASSERT_TRUE(e->SetTexture("g_tDiffuse", diffuse));
  e->SetMatrix("g_mWorldViewProjection", math::Matrix());
  auto ccw = fxtest::FullScreenQuad();
  std::swap(ccw[1], ccw[2]);
  std::swap(ccw[4], ccw[5]);
  // Four equal groups of 0.25, 0.5, 0.75, 1, so the expected colour is the same whichever group
  // the shader reads.
  const float weights[16] = {0.25f, 0.5f, 0.75f, 1, 0.25f, 0.5f, 0.75f, 1, 0.25f, 0.5f, 0.75f, 1, 0.25f, 0.5f, 0.75f, 1};
  // Only the third element should be used: 0.25 + 0.125 = 0.375 up to 1 + 0.125 = 1.125. Reading a
  // neighbour would add 9 and stand out.
  const float scalars[3] = {9, 9, 0.125f};
  auto lowerLeft = fxtest::FullScreenQuad();
  // This quarter covers columns 0..7 and rows 8..15. Moved right by 1 in clip space it covers
  // columns 8..15, so pixel (2, 8) stays clear and (13, 8) is drawn.
  for (auto& v : lowerLeft) {
    v.x = v.x < 0 ? -1.0f : 0.0f;
    v.y = v.y < 0 ? -1.0f : 0.0f;
  }
  struct Case {
    const char* technique;
    std::function<void(fx::Effect&)> set;
    std::vector<fxtest::Vertex> quad;
    fxtest::Pixel left, right;  // pixels (2, 8) and (13, 8)
  } cases[] = {
      {"RenderFetch", [](fx::Effect&) {}, fxtest::FullScreenQuad(), {1, 0, 0, 1}, {1, 0, 0, 1}},
      {"RenderFetch", [](fx::Effect& x) { EXPECT_TRUE(x.SetVector("g_tint", {0.5f, 1, 1, 1})); },
       fxtest::FullScreenQuad(), {0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}},
      {"RenderProj", [](fx::Effect&) {}, fxtest::FullScreenQuad(), {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"RenderFace", [](fx::Effect&) {}, fxtest::FullScreenQuad(), {1, 0, 0, 1}, {1, 0, 0, 1}},
      {"RenderFace", [](fx::Effect&) {}, ccw, {0, 1, 0, 1}, {0, 1, 0, 1}},
      {"RenderWeights", [](fx::Effect&) {}, fxtest::FullScreenQuad(), {0, 0.25f, 0.25f, 0.5f}, {0, 0.25f, 0.25f, 0.5f}},
      {"RenderWeights",
       [&](fx::Effect& x) {
         // The last argument counts floats, not bytes as in SetValue.
         EXPECT_TRUE(x.SetFloatArray("g_weights", weights, 16));
         EXPECT_TRUE(x.SetFloatArray("g_scalars", scalars, 3));
       },
       fxtest::FullScreenQuad(), {0.375f, 0.625f, 0.875f, 1.125f}, {0.375f, 0.625f, 0.875f, 1.125f}},
      {"RenderDepth", [](fx::Effect&) {}, fxtest::FullScreenQuad(), {0, 0, 0, 1}, {1, 1, 1, 1}},
      // No vertex shader: the device's world transform moves the lower-left quarter right.
      {"RenderFixed",
       [](fx::Effect&) { Device().SetTransform(gfx::TransformType::World, math::MatrixTranslation(1, 0, 0)); },
       lowerLeft, {0, 0, 0, 0}, {1, 1, 0.25f, 1}},
  };
  // One effect serves all rows, so values carry over and order matters: a row that expects
  // initialisers must come before the row that changes them, as with g_tint and g_weights.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    ASSERT_TRUE(e->SetTechnique(c.technique));
    c.set(*e);
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    Draw(*e, c.quad);
    auto px = Pixels();
    for (auto [x, want] : {std::pair{2u, c.left}, std::pair{13u, c.right}}) {
      fxtest::Pixel p = At(px, kSize, x, 8);
      EXPECT_FLOAT_EQ(p.r, want.r) << x;
      EXPECT_FLOAT_EQ(p.g, want.g) << x;
      EXPECT_FLOAT_EQ(p.b, want.b) << x;
      EXPECT_FLOAT_EQ(p.a, want.a) << x;
    }
  }
  // The world transform belongs to the device, not to the effect, so it would outlive this test.
  Device().SetTransform(gfx::TransformType::World, math::Matrix());
  Device().DestroyTexture(noise);
  Device().DestroyTexture(diffuse);
}

TEST_F(EffectGl, UnknownTechniqueKeepsTheCurrentOne) {
  auto e = LoadBasic();
  ASSERT_TRUE(e->SetTechnique("Init"));
  // A failed lookup returns false and must not deselect "Init".
  EXPECT_FALSE(e->SetTechnique("NoSuchTechnique"));
  EXPECT_EQ(e->CurrentTechnique(), "Init");
}

TEST_F(EffectGl, SecondLoadOfOneFileReusesProgramsButNotValues) {
  fx::ProgramCache& cache = fx::GlobalProgramCache();
  auto a = LoadBasic();
  // Counts are taken after the first load and compared as differences, because the cache is global
  // and earlier tests may have filled it.
  int compiles = cache.compiles, links = cache.links;
  auto b = LoadBasic();
  EXPECT_EQ(cache.compiles, compiles);
  EXPECT_EQ(cache.links, links);
  // Sharing programs must not share parameters: b has to keep the initialiser 0.25 after a
  // changes. f starts at 0, so a GetValue that writes nothing also fails.
  a->SetFloat("g_f", 1.0f);
  float f = 0;
  b->GetValue("g_f", &f, sizeof f);
  EXPECT_EQ(f, 0.25f);
}

}  // namespace
