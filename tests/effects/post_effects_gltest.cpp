// The post effects and the image effect on a real GL device, on 64 x 64 targets: the glow's
// blur shapes, depth of field around the focus, god rays from the light, and the bytes
// each blend mode of an image gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
#include "effects/effect_kuva.h"
#include "effects_gl_fixture.h"
#include "effects_test_support.h"
#include "render/fullscreen_pass.h"

namespace {

using fxtests::Probe;
// Width and height of the targets, and also the row length that At uses to index the pixels read
// back.
constexpr int kSize = 64;

class PostGl : public fxtests::GlEffectTest<kSize, kSize> {
 protected:
  // The scene target is created under the name rt16b_buffer0, by which the effects find it. Its
  // float format lets the glow test read values above 1.
  void SetUp() override {
    GlEffectTest::SetUp();
    if (HasFatalFailure()) return;
    fill.Load(DP_TEST_DATA "/effects/post_fill.fx");
    ASSERT_NE(fill.effect, nullptr);
    scene = r->CreateRenderTarget(kSize, kSize, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  }
  void TearDown() override {
    fill.effect.reset();  // before the device goes
    GlEffectTest::TearDown();
  }

  // Clears the scene to 0 and sets the listed pixels to 1.
  void SceneWithPixels(std::initializer_list<std::pair<int, int>> pixels) {
    // Clear is confined to the viewport, so a 1 x 1 viewport turns it into a way to write one
    // pixel. The full clear must come first, while the viewport still covers the target. Listed
    // pixels get 1 in all four channels, the others 0.
    r->SetRenderTarget(scene, 0);
    D().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    for (auto [x, y] : pixels) {
      D().SetViewport({static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1, 1, 0.0f, 1.0f});
      D().Clear(0, nullptr, gfx::kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    }
    r->RestoreBackBuffer();
  }
  // One pass of the test pictures into a target.
  void Fill(TextureEntry* target, const char* technique) {
    // Needs any parameters of `fill` to be set beforehand, as the technique runs immediately. The
    // back buffer is restored so that the target is free to be sampled or read afterwards.
    r->SetRenderTarget(target, 0);
    D().BeginScene();
    BeginFullScreenPass(D(), fill, technique);
    FinishFullScreenPass(fill, [] { DrawPlane(1.0f); });
    D().EndScene();
    r->RestoreBackBuffer();
  }

  Shader fill;
  TextureEntry* scene = nullptr;
};

float At(const std::vector<float>& px, int x, int y, int channel = 0) {
  // Pixels are stored row by row with four floats each: x 1, y 2, channel 3 is float (2 x 64 + 1)
  // x 4 + 3 = 519.
  return px[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4 + static_cast<size_t>(channel)];
}

}  // namespace

// With a single iteration the blur output can be read before anything mixes it into the scene. The
// points in `lit` must receive some light, and those in `dark` must be exactly 0, which pins down
// the direction and reach of each shape.
TEST_F(PostGl, OneBlurPassSpreadsABrightPixelInTheShapesPattern) {
  struct Pt {
    int x, y;
  };
  struct Case {
    const char* shape;
    Pt bright;
    float size;  // g_glowSize = 1.9 x size / 64: one texel per step for the axis shapes
    // The size 1 / 1.9 gives a step of 1.9 x (1 / 1.9) / 64 = 1 / 64, one texel. The box is
    // therefore lit at a distance of 2 and dark at 4, while the cross still reaches 4 along its
    // axes but nothing on the diagonals.
    std::vector<Pt> lit, dark;
  } cases[] = {
      {"cross", {32, 32}, 1 / 1.9f, {{33, 32}, {35, 32}, {29, 32}, {32, 33}, {32, 36}, {32, 30}}, {{33, 33}, {31, 31}, {34, 30}, {30, 35}}},
      {"box", {32, 32}, 1 / 1.9f, {{33, 32}, {32, 33}, {33, 33}, {31, 31}, {34, 34}, {30, 34}}, {{36, 32}, {32, 36}, {36, 36}}},
      {"line", {32, 32}, 1 / 1.9f, {{33, 32}, {36, 32}, {27, 32}}, {{32, 33}, {32, 31}, {33, 33}}},
      {"stream", {32, 32}, 1 / 1.9f, {{32, 31}, {32, 28}}, {{32, 33}, {32, 36}}},
      // Streaks point away from the screen centre: out from (44, 32), not towards the middle.
      {"god_rays", {44, 32}, 2.5f, {{46, 32}, {48, 32}}, {{40, 32}, {42, 32}, {44, 36}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    SceneWithPixels({{c.bright.x, c.bright.y}});
    Probe<EffectGlow> glow;
    glow.Use(os::Format("<fx type=\"glow\"><glow><resdiv>1</resdiv><iter>1</iter><pre_mul>1</pre_mul>"
                        "<low_limit>0.5</low_limit><exponent>1</exponent><size>%.6f, %.6f</size><shape>%s</shape>"
                        "</glow></fx>",
                        c.size, c.size, c.shape),
             {});
    glow.Load();
    ASSERT_NE(glow.GetShader()->effect, nullptr);
    glow.Render();
    r->RestoreBackBuffer();
    // The one blur pass wrote Glow1.
    const std::vector<float> blurred = ReadFloats(r->FindTexture("rt16b_bufferGlow1"));
    EXPECT_GT(At(blurred, c.bright.x, c.bright.y), 0.02f);
    for (Pt p : c.lit) EXPECT_GT(At(blurred, p.x, p.y), 1e-3f) << "lit at " << p.x << ", " << p.y;
    for (Pt p : c.dark) EXPECT_EQ(At(blurred, p.x, p.y), 0.0f) << "dark at " << p.x << ", " << p.y;
  }
  // The streamed message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Runs one effect on a dark scene and then on one with a single bright pixel. The dark frame comes
// first and must stay exactly 0 in every channel, so a constant added by the mix would show.
TEST_F(PostGl, GlowAddsAroundABrightPixelAndLeavesADarkSceneUnchanged) {
  struct Case {
    const char* what;
    const char* params;
  } cases[] = {
      {"full size, two cross passes", "<resdiv>1</resdiv><iter>2</iter>"},
      {"half size with two halves, box", "<resdiv>2</resdiv><iter>2</iter><halves>2</halves><shape>box</shape>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe<EffectGlow> glow;
    glow.Use(std::string("<fx type=\"glow\"><glow>") + c.params +
                 "<pre_mul>2</pre_mul><low_limit>0.5</low_limit><exponent>1</exponent><size>2, 2</size>"
                 "<color>1, 1, 1</color><intensity>4</intensity></glow></fx>",
             {});
    glow.Load();
    SceneWithPixels({});
    glow.Render();
    r->RestoreBackBuffer();
    for (float v : ReadFloats(scene)) ASSERT_EQ(v, 0.0f) << "a dark scene gains nothing";

    SceneWithPixels({{32, 32}});
    glow.Render();
    r->RestoreBackBuffer();
    const std::vector<float> px = ReadFloats(scene);
    // The pixel already held 1, so any value above that proves that the glow is added to the scene
    // instead of replacing it.
    EXPECT_GT(At(px, 32, 32), 1.0f) << "the bright pixel itself glows";
    EXPECT_GT(At(px, 34, 32), 1e-3f);
    EXPECT_GT(At(px, 32, 30), 1e-3f);
    EXPECT_EQ(At(px, 4, 4), 0.0f) << "far from the pixel nothing is added";
    // The value 1 comes from the white clear of this pixel, not from the glow.
    EXPECT_EQ(At(px, 32, 32, 3), 1.0f) << "the mix leaves alpha alone";
  }
}

// The left half lies at depth 10, inside the focus range, and the right half at 200, far outside
// it. The same blur must leave the left half bit for bit unchanged, smooth the stripes on the
// right and carry no colour across the border at x = 32.
TEST_F(PostGl, DofKeepsThePixelsAtTheFocusSharpAndBlursTheFarOnesWithoutBleeding) {
  GBufferPass* g = GBufferPass::Instance();
  ASSERT_NE(g, nullptr);
  fill.effect->SetFloat("g_depthLeft", 10.0f);
  fill.effect->SetFloat("g_depthRight", 200.0f);
  Fill(g->depthTarget, "Depth");
  Fill(scene, "Stripes");
  // Has to be read before the effect runs, because it writes its result back into the same target.
  const std::vector<float> before = ReadFloats(scene);
  Probe<EffectDof> dof;
  dof.Use("<fx type=\"dof\"><dof><blur_loops>2</blur_loops><blur_strength>4</blur_strength>"
          "<blur_strength_loop_add>2</blur_strength_loop_add><current_pixel_weight>1</current_pixel_weight>"
          "<param><shader_name>g_focus</shader_name><value>10, 1, 20, 1</value></param></dof></fx>",
          {});
  dof.Load();
  ASSERT_NE(dof.GetShader()->effect, nullptr);
  dof.Render();
  r->RestoreBackBuffer();
  const std::vector<float> after = ReadFloats(scene);
  for (int y = 8; y < 56; y += 7)
    for (int x = 0; x < 32; ++x)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_EQ(At(after, x, y, ch), At(before, x, y, ch)) << "in focus, unchanged at " << x << ", " << y;
  int blurred = 0;
  for (int x = 40; x < 60; ++x) {
    const float b = At(after, x, 32, 2);
    // Counts the columns whose blue is neither near 0 nor near 1. At least 18 of the 20 must be
    // mixed, and neighbours may differ by less than 0.35.
    blurred += b > 0.2f && b < 0.8f;
    EXPECT_LT(std::abs(b - At(after, x + 1, 32, 2)), 0.35f) << "far stripes are smoothed at " << x;
  }
  EXPECT_GE(blurred, 18) << "far stripes are mixed towards grey";
  // These eight columns lie next to the border on the blurred side, where samples taken from the
  // sharp half would leave red behind.
  for (int x = 32; x < 40; ++x) EXPECT_LT(At(after, x, 32, 0), 1e-3f) << "no red of the sharp part bleeds out at " << x;
}

// The light projects to the screen centre and the opening covers x 40 to 44, y 30 to 34. Streaks
// must therefore run to the right: light at x 41, 50 and 56, but none at 36, between centre and
// opening, nor below.
TEST_F(PostGl, GodRaysStreakAwayFromTheLightThroughAnOpening) {
  GBufferPass* g = GBufferPass::Instance();
  ASSERT_NE(g, nullptr);
  // Everything is covered except a small opening to the right of the screen centre.
  fill.effect->SetVector("g_open", math::Vector4(40, 30, 44, 34));
  Fill(g->depthTarget, "Depth");
  // With a black scene, whatever is read afterwards was added by the rays.
  SceneWithPixels({});
  ResetSceneState();
  sceneCamera.lookAt = {0, 0, 1};
  sceneCamera.up = {0, 1, 0};
  sceneCamera.fov = 0.25f;
  Probe<EffectGodRay> rays;
  rays.Use("<fx type=\"godray\"><godray><blur_loops>4</blur_loops><blur_strength>4</blur_strength>"
           "<blur_strength_loop_add>2</blur_strength_loop_add>"
           "<param><shader_name>g_rayLight</shader_name><value>0, 0, 100</value></param>"
           "<param><shader_name>g_rayColor</shader_name><value>1, 1, 1</value></param>"
           "<param><shader_name>g_raySource</shader_name><value>2, 1, 0, 10000</value></param>"
           "</godray></fx>",
           {});
  rays.Load();
  ASSERT_NE(rays.GetShader()->effect, nullptr);
  rays.Render();
  r->RestoreBackBuffer();
  const std::vector<float> px = ReadFloats(scene);
  // Adds the four readings to any failure message below.
  SCOPED_TRACE(::testing::Message() << "opening " << At(px, 41, 31) << ", beyond " << At(px, 50, 31) << ", between "
                                    << At(px, 36, 31) << ", below the light " << At(px, 31, 50));
  EXPECT_GT(At(px, 41, 31), 0.01f) << "the opening itself shines";
  EXPECT_GT(At(px, 50, 31), 0.05f) << "the shaft reaches beyond the opening, away from the light";
  EXPECT_GT(At(px, 56, 32), 0.005f);
  EXPECT_EQ(At(px, 36, 31), 0.0f) << "nothing between the opening and the light";
  EXPECT_EQ(At(px, 31, 50), 0.0f) << "nothing where no opening lies";
  EXPECT_EQ(At(px, 41, 40), 0.0f);
}

namespace {
// A 4 x 4 uncompressed 32-bit TGA of one colour (b, g, r, a bytes).
void WriteTga(const std::string& path, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::ofstream out(path, std::ios::binary);
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0x28};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  // Sixteen equal pixels for 4 x 4. The parameters arrive as r, g, b, a but the bytes go out as b,
  // g, r, a, so 200, 100, 50, 255 is written as 50, 100, 200, 255.
  for (int i = 0; i < 16; ++i) {
    const uint8_t p[4] = {b, g, r, a};
    out.write(reinterpret_cast<const char*>(p), 4);
  }
}
}  // namespace

TEST_F(PostGl, KuvaDrawsAnImageWhereItIsPlacedWithTheBytesOfEachBlendMode) {
  // The process id keeps test processes that run at the same time from sharing one file.
  const std::string image = ::testing::TempDir() + "kuva_" + std::to_string(getpid()) + ".tga";
  WriteTga(image, 200, 100, 50, 255);
  // Background (0x40, 0x80, 0xC0); the image (200, 100, 50) at alpha 0.5.
  struct Case {
    // "add" weights the image by alpha: 64 + 200 x 0.5 = 164. "addna" ignores alpha, so 64 + 200
    // saturates at 255. "normal" mixes half and half: 32 + 100 = 132. "Add" is not taken for "add"
    // and gives the plain image. "opaque" applies just the tint: 50 x 0.25 = 12.5, within the
    // tolerance of 12.
    const char* blend;
    const char* tint;
    int r, g, b;
  } cases[] = {
      {"add", "1, 1, 1", 64 + 100, 128 + 50, 192 + 25},
      {"addna", "1, 1, 1", 255, 228, 242},
      {"normal", "1, 1, 1", 132, 114, 121},
      {"Add", "1, 1, 1", 200, 100, 50},
      {"opaque", "1, 0.5, 0.25", 200, 50, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    Probe<EffectKuva> kuva;
    // The fixed camera sees 15 x 15 units at the origin: a half-size 3.75 quad covers 16 .. 47.
    kuva.Use(os::Format("<fx type=\"kuva\"><image><file>%s</file><setcamera>1</setcamera><scale>3.75, 3.75, 1</scale>"
                        "<color>%s</color><intensity>1</intensity><alpha>0.5</alpha><blend>%s</blend></image></fx>",
                        image.c_str(), c.tint, c.blend),
             {});
    kuva.Load();
    ASSERT_NE(kuva.GetShader()->effect, nullptr);
    r->RestoreBackBuffer();
    D().Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0xFF4080C0u, 1.0f, 0);
    kuva.Render();
    std::vector<uint8_t> px;
    ASSERT_EQ(D().ReadSurface8(D().GetBackBuffer(), &px), gfx::kOk);
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4]; };
    // The corners 16 and 47 are the outermost covered pixels, and 15 and 48 below are the first
    // ones outside, so a shift by one pixel fails. Inside, a difference of 1 allows for rounding;
    // outside, the background must be exact.
    for (auto [x, y] : {std::pair{16, 16}, {32, 32}, {47, 47}, {16, 47}}) {
      const uint8_t* p = at(x, y);
      EXPECT_NEAR(p[0], c.r, 1) << x << ", " << y;
      EXPECT_NEAR(p[1], c.g, 1) << x << ", " << y;
      EXPECT_NEAR(p[2], c.b, 1) << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{15, 32}, {48, 32}, {32, 15}, {32, 48}, {2, 2}}) {
      const uint8_t* p = at(x, y);
      EXPECT_EQ(p[0], 0x40) << "outside at " << x << ", " << y;
      EXPECT_EQ(p[1], 0x80);
      EXPECT_EQ(p[2], 0xC0);
    }
  }
  std::remove(image.c_str());
}
