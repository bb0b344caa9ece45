// The deferred picture on a real GL device: occlusion in a corner, a light ball, tone mapping,
// and a headless run of the sample through the player binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "effects/effect_conv16b_to_bb.h"
#include "effects/effect_deferred_mixer.h"
#include "effects/mesh_view.h"
#include "effects/scene_effects.h"
#include "effects_gl_fixture.h"
#include "effects_test_support.h"
#include "platform/image/image.h"
#include "render/fullscreen_pass.h"
#include "support/player_process.h"

namespace {

using fxtests::Probe;
constexpr int kW = 160;
constexpr int kH = 90;

class DeferredGl : public fxtests::GlEffectTest<kW, kH> {
 protected:
  // The scene target, bound at index 0 and cleared to 0.
  TextureEntry* BindScene() {
    TextureEntry* t = r->CreateRenderTarget(kW, kH, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
    r->SetRenderTarget(t, 0);
    D().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    return t;
  }
  // The G-buffer as the mesh effects leave it, from gbuffer_fill.fx: the eye at the origin
  // looking down +z at a wall 10 away.
  void FillGBufferWithWall() {
    Shader fill;
    fill.Load(DP_TEST_DATA "/effects/gbuffer_fill.fx");
    ASSERT_NE(fill.effect, nullptr);
    GBufferPass* g = GBufferPass::Instance();
    ASSERT_NE(g, nullptr);
    g->view = math::Matrix();
    D().BeginScene();
    g->Begin(true);
    BeginFullScreenPass(D(), fill, "Fill");
    FinishFullScreenPass(fill, [] { DrawPlane(1.0f); });
    g->End();
    D().EndScene();
  }
  // A white light of intensity 1, 8 units ahead of the eye.
  static SceneLight WhiteLight(float distance, float ssSize, float ballSize, float ballSharpness) {
    SceneLight l;
    l.position = {0.0f, 0.0f, 8.0f, 1.0f};
    l.color = {1.0f, 1.0f, 1.0f, 1.0f};
    l.intensity = 1.0f;
    l.distance = distance;
    l.ss_size = ssSize;
    l.lightball_size = ballSize;
    l.lightball_sharpness = ballSharpness;
    return l;
  }
  // The mixer's picture of the G-buffer, drawn into a cleared scene target and read back.
  std::vector<float> Mix(EffectDeferredMixer& mixer) {
    TextureEntry* scene = BindScene();
    mixer.Render();
    r->RestoreBackBuffer();
    return ReadFloats(scene);
  }
  std::vector<uint8_t> ReadBackBuffer() {
    std::vector<uint8_t> rgba;
    EXPECT_EQ(D().ReadSurface8(D().GetBackBuffer(), &rgba), gfx::kOk);
    return rgba;
  }
};

const std::string kMaps = "<ambience_map>images/ambience.png</ambience_map><env_map>images/env.png</env_map>";

// The pixel a world point lands on for the camera of the corner test.
struct Pixel {
  int x, y;
};
Pixel Project(const math::Vector3& world, const math::Matrix& view) {
  const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 16.0f / 9.0f, 1.0f, 10000.0f);
  const math::Vector4 c = math::Vec3Transform(world, view * proj);
  return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW), static_cast<int>((0.5f - c.y / c.w * 0.5f) * kH)};
}

float Luma(const std::vector<uint8_t>& rgba, Pixel p) {
  // Average over a 3 x 3 block, so the noise of the occlusion kernel does not decide.
  float sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const uint8_t* q = &rgba[(static_cast<size_t>(p.y + dy) * kW + static_cast<size_t>(p.x + dx)) * 4];
      sum += (q[0] + q[1] + q[2]) / 3.0f;
    }
  return sum / 9.0f;
}

}  // namespace

TEST_F(DeferredGl, CubeInACornerOfTheFloorIsOccludedThroughMeshMixerAndToneMapping) {
  Probe<EffectCamera> camera;
  camera.Use("<fx type=\"camera\"><camera><position>0, 3.5, -4.5</position><lookAt>0, 0.3, 0</lookAt>"
             "<up>0, 1, 0</up><fov>0.25</fov></camera></fx>");
  Probe<EffectMeshView> mesh;
  mesh.Use("<fx type=\"mesh\">"
           "<mesh><file>x/box.x</file><mat>materials/plaster.xml</mat><scale>4, 0.1, 4</scale><position>0, -0.1, 0</position></mesh>"
           "<mesh><file>x/box.x</file><mat>materials/plaster.xml</mat><scale>0.5, 0.5, 0.5</scale><position>0, 0.5, 0</position></mesh>"
           "</fx>");
  mesh.SetClear(1);
  Probe<EffectConv16bToBB> hdr;
  hdr.Use("<fx type=\"hdr\"><hdr><luminosity>1</luminosity><whiteness>4</whiteness><saturation>1</saturation>"
          "<exponent>1</exponent></hdr></fx>",
          {});
  camera.Load();
  mesh.Load();
  hdr.Load();
  const math::Matrix view = math::MatrixLookAtLH({0, 3.5f, -4.5f}, {0, 0.3f, 0}, {0, 1, 0});
  const Pixel corner = Project({0.0f, 0.0f, -0.62f}, view);   // the floor right at the cube's front face
  const Pixel open = Project({2.4f, 0.0f, -0.62f}, view);     // the same row of floor, far from the cube

  auto frame = [&](bool occlusion) {
    Probe<EffectDeferredMixer> mixer;
    mixer.Use("<fx type=\"dfmix\"><dfmix><ao_enable>" + std::to_string(occlusion) +
              "</ao_enable><ao_blur>1</ao_blur><ao_blur_loops>2</ao_blur_loops><ao_resdiv>1</ao_resdiv>"
              "<ao_blur_res_div>1</ao_blur_res_div><ambience>1</ambience><ao_area>1</ao_area><ao_pow>1</ao_pow>"
              "<ao_darkness>1.5</ao_darkness>" + kMaps + "</dfmix></fx>");
    mixer.Load();
    ResetSceneState();
    D().Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0);  // as the frame starts
    camera.Render();
    currentEffect = &mesh;  // the time base of the material files, as the timeline sets it
    mesh.Render();
    currentEffect = nullptr;
    BindScene();
    mixer.Render();
    r->RestoreBackBuffer();
    D().Clear(0, nullptr, gfx::kClearTarget, 0xFF0000FFu, 1.0f, 0);
    hdr.Render();
    return ReadBackBuffer();
  };
  const std::vector<uint8_t> plain = frame(false);
  const std::vector<uint8_t> occluded = frame(true);
  const float plainCorner = Luma(plain, corner), plainOpen = Luma(plain, open);
  const float aoCorner = Luma(occluded, corner), aoOpen = Luma(occluded, open);
  SCOPED_TRACE(::testing::Message() << "without occlusion corner " << plainCorner << " open " << plainOpen
                                    << "; with occlusion corner " << aoCorner << " open " << aoOpen);
  EXPECT_GT(plainOpen, 40.0f) << "the floor is lit by the ambience";
  EXPECT_LT(std::abs(plainCorner - plainOpen), 10.0f) << "without occlusion the two spots look alike";
  EXPECT_LT(aoCorner, aoOpen - 20.0f) << "the corner is at least 20 levels darker than the open floor";
  EXPECT_GT(aoOpen, plainOpen - 12.0f) << "the open floor keeps (nearly) its light";
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(DeferredGl, LightBallBrightensPixelsNearTheLightAndNotFarFromIt) {
  ASSERT_NO_FATAL_FAILURE(FillGBufferWithWall());

  Probe<EffectDeferredMixer> mixer;
  mixer.Use("<fx type=\"dfmix\"><dfmix><ao_enable>0</ao_enable><ambience>1</ambience>" + kMaps + "</dfmix></fx>");
  mixer.Load();
  auto render = [&](bool withLight) {
    ResetSceneState();
    sceneCamera.fov = 0.25f;
    if (withLight) {
      sceneLights.push_back(WhiteLight(4.0f, 3.0f, 0.5f, 3.0f));
    }
    return Mix(mixer);
  };
  const std::vector<float> dark = render(false);
  const std::vector<float> lit = render(true);
  auto red = [](const std::vector<float>& px, int x, int y) { return px[(static_cast<size_t>(y) * kW + x) * 4]; };
  // The wall has no ambient share: without the light it is black everywhere.
  for (int x : {5, 40, 64, 80}) EXPECT_LT(red(dark, x, kH / 2), 1e-3f) << x;
  EXPECT_GT(red(lit, kW / 2, kH / 2), 0.5f) << "the ball in front of the wall";
  const float side = red(lit, 64, kH / 2);  // 1.5 units across the wall from the light's foot
  EXPECT_GT(side, 0.01f);
  EXPECT_LT(side, 0.2f);
  EXPECT_LT(side, red(lit, 72, kH / 2)) << "brighter towards the light";
  for (int x : {5, 40}) EXPECT_LT(red(lit, x, kH / 2), 1e-3f) << "beyond the reach at x " << x;
  EXPECT_LT(red(lit, 5, 5), 1e-3f);
}

// A ball whose glow (four ball sizes across) is larger than its light's reach: the quad
// sized by the reach must not show, neither as a step at its edge nor as a square glow.
TEST_F(DeferredGl, ALightBallLargerThanItsReachShowsNoQuadEdge) {
  ASSERT_NO_FATAL_FAILURE(FillGBufferWithWall());

  Probe<EffectDeferredMixer> mixer;
  mixer.Use("<fx type=\"dfmix\"><dfmix><ao_enable>0</ao_enable><ambience>1</ambience>" + kMaps + "</dfmix></fx>");
  mixer.Load();
  ResetSceneState();
  sceneCamera.fov = 0.25f;
  // Reach 1 at 8 units: a quad of 20 x 15 pixels around the screen centre (x 70 .. 89,
  // y 38 .. 52); the ball is about 13 pixels across, its halo fades out at 54.
  sceneLights.push_back(WhiteLight(1.0f, 1.0f, 1.0f, 0.9f));
  const std::vector<float> px = Mix(mixer);
  auto red = [&](int x, int y) { return px[(static_cast<size_t>(y) * kW + x) * 4]; };
  if (getenv("DP_PICTURE")) {
    std::vector<uint8_t> rgba(px.size());
    for (size_t i = 0; i < px.size(); ++i) rgba[i] = static_cast<uint8_t>(std::min(px[i], 1.0f) * 255.0f);
    image::WritePng(getenv("DP_PICTURE"), kW, kH, rgba.data());
  }
  // Across the quad's right edge (x 89 inside, 90 outside) and lower edge (52 | 53).
  for (const auto& [inside, outside] : {std::pair{Pixel{89, 45}, Pixel{90, 45}}, std::pair{Pixel{80, 52}, Pixel{80, 53}}}) {
    const float a = red(inside.x, inside.y), b = red(outside.x, outside.y);
    EXPECT_GT(b, 0.1f) << "the ball goes on past the quad at " << outside.x << "," << outside.y;
    EXPECT_NEAR(a, b, 0.2f * a) << "no step at " << inside.x << "," << inside.y;
  }
  // Round: the same distance from the light's pixel (80, 45; pixel centres sit on whole
  // numbers) in all four directions, inside the quad and past it.
  for (int k : {5, 9, 12, 20}) {
    const float right = red(80 + k, 45);
    EXPECT_GT(right, 0.0f) << k;
    for (const Pixel& other : {Pixel{80 - k, 45}, Pixel{80, 45 + k}, Pixel{80, 45 - k}})
      EXPECT_NEAR(red(other.x, other.y), right, 0.1f * right) << "radius " << k << " at " << other.x << "," << other.y;
  }
  for (const Pixel& far : {Pixel{5, 5}, Pixel{155, 85}}) EXPECT_LT(red(far.x, far.y), 1e-3f) << "beyond the halo";
}

TEST_F(DeferredGl, ToneMappingMapsKnownColoursIntoTheExpectedRangeMonotonically) {
  Shader columns;
  columns.Load(DP_TEST_DATA "/effects/colour_columns.fx");
  ASSERT_NE(columns.effect, nullptr);
  struct Case {
    const char* what;
    math::Vector4 tint;
    const char* params;
  } cases[] = {
      {"grey", {1, 1, 1, 1}, "<saturation>1</saturation>"},
      {"colour without saturation", {1.0f, 0.5f, 0.25f, 1}, "<saturation>0</saturation>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BindScene();
    columns.effect->SetVector("g_tint", c.tint);
    D().BeginScene();
    BeginFullScreenPass(D(), columns, "Columns");
    FinishFullScreenPass(columns, [] { DrawPlane(1.0f); });
    D().EndScene();
    r->RestoreBackBuffer();
    Probe<EffectConv16bToBB> hdr;
    hdr.Use(std::string("<fx type=\"hdr\"><hdr><luminosity>1</luminosity><whiteness>4</whiteness><exponent>1</exponent>") +
                c.params + "</hdr></fx>",
            {});
    hdr.Load();
    hdr.Render();
    const std::vector<uint8_t> px = ReadBackBuffer();
    // Scene colours 0, 0.01, 0.05, 0.18, 0.5, 1, 4 (the white point), 16.
    const int low[8] = {0, 14, 40, 86, 140, 182, 248, 248};
    const int high[8] = {2, 32, 60, 108, 166, 206, 255, 255};
    int previous = -1;
    for (int k = 0; k < 8; ++k) {
      const uint8_t* p = &px[(static_cast<size_t>(kH / 2) * kW + static_cast<size_t>(k * kW / 8 + kW / 16)) * 4];
      SCOPED_TRACE(::testing::Message() << "column " << k << ": " << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]));
      if (c.tint.y == 1.0f) {
        EXPECT_GE(p[0], low[k]);
        EXPECT_LE(p[0], high[k]);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
      } else {
        EXPECT_NEAR(p[0], p[1], 1);  // saturation 0 leaves only the luminance
        EXPECT_NEAR(p[1], p[2], 1);
      }
      EXPECT_EQ(p[3], 255);
      if (k < 6) EXPECT_GT(p[0], previous) << "monotonic below the white point";
      else EXPECT_GE(p[0], previous);
      previous = p[0];
    }
  }
}

// The real player on the bundled sample, headless and stepped: its screenshot of the lit
// room (the section after the title) must be a picture, not a flat colour. Long steps reach
// it in a few frames.
TEST(SampleScreenshot, HeadlessRunWritesAPictureWithContrastAndFewBlackPixels) {
  const std::filesystem::path shot =
      std::filesystem::temp_directory_path() / ("dp_sample_shot_" + std::to_string(getpid()) + ".png");
  std::filesystem::remove(shot);
  PlayerProcess::Launch launch;
  launch.dir = std::filesystem::path(DP_SOURCE_DIR) / "sample";
  launch.args = {"--headless", "--step", "4000", "--frames", "5", "--screenshot", "12:" + shot.string()};
  launch.env = {"SDL_VIDEODRIVER=offscreen"};
  launch.stderrFile = shot.string() + ".err";
  PlayerProcess player(launch);
  ASSERT_EQ(player.Finish(), 0) << player.Stderr();
  std::filesystem::remove(launch.stderrFile);
  std::ifstream in(shot, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no screenshot at " << shot;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  image::Image img;
  ASSERT_TRUE(image::Decode(bytes.data(), bytes.size(), &img));
  std::filesystem::remove(shot);
  ASSERT_EQ(img.width, 1280);
  ASSERT_EQ(img.height, 720);
  double sum = 0, sumSq = 0;
  size_t nonBlack = 0;
  const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &img.bgra[i * 4];
    const double l = (p[0] + p[1] + p[2]) / 3.0;
    sum += l;
    sumSq += l * l;
    nonBlack += (p[0] > 16 || p[1] > 16 || p[2] > 16);
  }
  const double mean = sum / n;
  const double variance = sumSq / n - mean * mean;
  EXPECT_GT(variance, 200.0) << "a lit, shaded scene has contrast (standard deviation above 14 levels)";
  EXPECT_GT(static_cast<double>(nonBlack) / n, 0.8) << "most of the picture is lit";
}
