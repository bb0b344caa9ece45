// GPU particles on a real GL device: a pixsim pass over a double-buffered float target
// advances its state one step per frame, and pixpart draws particles where the projection
// of their position texels says.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "render/renderer.h"
#include "scene_fixture.h"

namespace {

class PixGlTest : public SceneFixture {
 protected:
  PixGlTest() : SceneFixture(true) {}
  // The full-screen passes draw the sample's plane, which the test meshes do not include.
  void SetUp() override {
    SceneFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(DP_SOURCE_DIR) / "sample" / "x" / "plane.x", dir / "x" / "plane.x");
    renderer->OnResetDevice(nullptr);
    ASSERT_NE(renderer->plane, nullptr);
  }

  std::vector<float> Read(const std::string& target) {
    TextureEntry* e = renderer->FindTexture(target);
    EXPECT_NE(e, nullptr) << target;
    std::vector<float> px;
    if (!e) return px;
    gfx::Device& d = *renderer->device;
    EXPECT_EQ(d.ReadSurface(d.GetSurfaceLevel(e->texture), &px), gfx::kOk);
    EXPECT_EQ(px.size(), static_cast<size_t>(size * size * 4));
    return px;
  }
  const float* At(const std::vector<float>& px, int x, int y) const {
    return &px[(static_cast<size_t>(y) * size + x) * 4];
  }
};

// state(n + 1) = state(n) x 2 + (1, x, y, time step), from the "_prev" twin.
const char* kStepShader = R"(
float4x4 g_mWorldViewProjection;
float g_windowWidth;
float g_windowHeight;
float g_timeStep;
texture g_tState;
sampler2D stateSampler = sampler_state
{
    Texture = <g_tState>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
struct VS_OUTPUT { float4 pos : POSITION; float2 tex : TEXCOORD0; };
VS_OUTPUT VS_Plane(float4 pos : POSITION, float2 tex : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.tex = tex;
    return o;
}
float4 PS_Step(VS_OUTPUT i, float2 vpos : VPOS) : COLOR0
{
    float4 s = tex2D(stateSampler, (vpos + 0.5) / float2(g_windowWidth, g_windowHeight));
    return s * 2 + float4(1, vpos.x, vpos.y, g_timeStep);
}
technique Render
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Step();
        CullMode = None;
        ZEnable = false;
    }
}
)";

// Texel x of the first target holds g_p<x> (three particles' positions); the second target
// is white (their colours).
const char* kFillShader = R"(
float4x4 g_mWorldViewProjection;
float4 g_p0;
float4 g_p1;
float4 g_p2;
struct VS_OUTPUT { float4 pos : POSITION; };
VS_OUTPUT VS_Plane(float4 pos : POSITION)
{
    VS_OUTPUT o;
    o.pos = mul(pos, g_mWorldViewProjection);
    return o;
}
struct PS_OUTPUT { float4 pos : COLOR0; float4 col : COLOR1; };
PS_OUTPUT PS_Fill(float2 vpos : VPOS)
{
    PS_OUTPUT o;
    o.pos = vpos.x < 0.5 ? g_p0 : vpos.x < 1.5 ? g_p1 : g_p2;
    o.col = float4(1, 1, 1, 1);
    return o;
}
technique Render
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS_Plane();
        PixelShader = compile ps_3_0 PS_Fill();
        CullMode = None;
        ZEnable = false;
    }
}
)";

}  // namespace

TEST_F(PixGlTest, SimulationAdvancesTheDoubleBufferedStateOneStepPerFrame) {
  Write("shaders/step_test.h", kStepShader);
  Effect("sim", "pixsim",
         "<pixsim><shader>shaders/step_test.h</shader>"
         "<texture><shader_name>g_tState</shader_name><file>state_prev</file></texture></pixsim>");
  LoadTimeline("fx=fx/sim.xml start=0 length=100 rt32b=state dbuf=true");
  // The CPU's own iteration of the same step, from the black target the timeline starts with.
  std::vector<float> want(static_cast<size_t>(size * size * 4), 0.0f);
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    Frame(0.5f * frame);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        float* w = &want[(static_cast<size_t>(y) * size + x) * 4];
        const float add[4] = {1.0f, static_cast<float>(x), static_cast<float>(y), 0.02f};
        for (int c = 0; c < 4; ++c) w[c] = w[c] * 2.0f + add[c];
      }
    // What was drawn this frame is under the "_prev" name after the swap.
    const std::vector<float> got = Read("state_prev");
    ASSERT_FALSE(got.empty());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(got, 5, 9)[1], 5.0f * ((1 << frame) - 1));
  }
}

TEST_F(PixGlTest, ParticlesLandWhereTheProjectionOfTheirPositionSays) {
  std::vector<uint8_t> white(4 * 4 * 4, 255);
  ASSERT_TRUE(image::WritePng((dir / "images" / "white.png").string(), 4, 4, white.data()));
  Write("shaders/fill_test.h", kFillShader);
  const math::Vector3 points[3] = {{0, 0, 0}, {2, -1.5f, 3}, {-2.5f, 2, -3}};
  auto vec = [](const math::Vector3& p) {
    return std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ", 1";
  };
  Effect("camera", "camera",
         "<camera><position>0, 0, -10</position><lookAt>0, 0, 0</lookAt><up>0, 1, 0</up><fov>0.25</fov></camera>");
  Effect("fill", "pixsim",
         "<pixsim><shader>shaders/fill_test.h</shader>"
         "<param><shader_name>g_p0</shader_name><value>" + vec(points[0]) + "</value></param>"
         "<param><shader_name>g_p1</shader_name><value>" + vec(points[1]) + "</value></param>"
         "<param><shader_name>g_p2</shader_name><value>" + vec(points[2]) + "</value></param></pixsim>");
  // Three particles: 3 / 64 of a row of the 64-pixel-wide window.
  Effect("parts", "pixpart",
         "<pixpart><image>images/white.png</image><height></height><input>ppos</input>"
         "<input_vel>none</input_vel><input_col>pcol</input_col><input_lines>0.046875, 0</input_lines>"
         "<color>1, 1, 1, 1</color><size>0.15</size><aspect>1, 1, 0, 0</aspect></pixpart>");
  LoadTimeline(
      "fx=fx/camera.xml start=0 length=100\r\n"
      "fx=fx/fill.xml start=0 length=100 rt32b=ppos rt32b1=pcol\r\n"
      "fx=fx/parts.xml start=0 length=100 rt32b=picture clear=1");
  Frame(1.0f);
  const std::vector<float> px = Read("picture");
  ASSERT_FALSE(px.empty());
  const math::Matrix view = math::MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f);
  int lit = 0;
  for (int i = 0; i < size * size; ++i) lit += px[static_cast<size_t>(i) * 4] > 0.5f;
  for (const math::Vector3& p : points) {
    SCOPED_TRACE(vec(p));
    const math::Vector3 ndc = math::Vec3TransformCoord(p, view * proj);
    const int x = static_cast<int>(std::lround((ndc.x + 1.0f) * 0.5f * size));
    const int y = static_cast<int>(std::lround((1.0f - ndc.y) * 0.5f * size));
    ASSERT_TRUE(x >= 4 && x < size - 4 && y >= 4 && y < size - 4) << x << ", " << y;
    EXPECT_GT(At(px, x, y)[0], 0.99f) << x << ", " << y;
    // A small sprite: four pixels away is clear on every side.
    for (auto [dx, dy] : {std::pair{4, 0}, std::pair{-4, 0}, std::pair{0, 4}, std::pair{0, -4}})
      EXPECT_EQ(At(px, x + dx, y + dy)[0], 0.0f) << dx << ", " << dy;
  }
  // Only the three sprites (a few pixels each) were drawn.
  EXPECT_GE(lit, 3);
  EXPECT_LE(lit, 3 * 9);
}

TEST_F(PixGlTest, SampleFlowStepsItsLiveRowsAndLeavesTheRestUntouched) {
  // The sample's own step (the scratch folder has the sample's shaders).
  struct Case {
    const char* rows;
    int live;  // rows that hold particles after a step: a started row counts whole
  } cases[] = {{"0", 0}, {"1", 1}, {"2.5", 3}, {"5", 5}, {"64", 64}, {"100", 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Effect("sim", "pixsim",
           std::string("<pixsim><shader>shaders/particle_flow.h</shader>"
                       "<texture><shader_name>g_tPos</shader_name><file>pos_prev</file></texture>"
                       "<texture><shader_name>g_tVel</shader_name><file>vel_prev</file></texture>"
                       "<param><shader_name>g_flowRows</shader_name><value>") +
               c.rows + ", 0, 0, 0</value></param></pixsim>");
    LoadTimeline("fx=fx/sim.xml start=0 length=100 rt32b=pos rt32b1=vel rt32b2=col dbuf=true");
    Frame(0.5f);
    Frame(0.52f);
    const std::vector<float> pos = Read("pos_prev");
    const std::vector<float> col = Read("col_prev");
    ASSERT_FALSE(pos.empty());
    ASSERT_FALSE(col.empty());
    int bornWrong = 0, touchedWrong = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // A live texel has a life left (w) and a colour; a row below the live ones is still
        // the black target the timeline made.
        const float* p = At(pos, x, y);
        const float* k = At(col, x, y);
        if (y < c.live)
          bornWrong += !(p[3] > 0.0f && k[0] > 0.0f);
        else
          touchedWrong += p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f || p[3] != 0.0f || k[0] != 0.0f || k[3] != 0.0f;
      }
    EXPECT_EQ(bornWrong, 0);
    EXPECT_EQ(touchedWrong, 0);
  }
}
