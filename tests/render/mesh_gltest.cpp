// The full-screen plane on a real GL device: loaded by the renderer's reset and drawn
// through an effect's full-screen pass, it covers the target with texture coordinates 0..1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_renderer_fixture.h"
#include "render/fullscreen_pass.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/shader.h"

using MeshGlTest = GlRendererTest;

TEST_F(MeshGlTest, PlaneDrawnThroughAFullScreenPassCoversTheTarget) {
  {
    ASSERT_NE(r->plane, nullptr);
    EXPECT_EQ(r->plane, FindMesh("x/plane.x"));
    gfx::Device& d = *r->device;
    Shader shader;
    shader.Load(DP_TEST_DATA "/render/plane_uv.fx");
    ASSERT_NE(shader.effect, nullptr);
    d.Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0xFF0000FFu, 1.0f, 0);
    r->SetDefaultRenderStates();
    d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    d.BeginScene();
    BeginFullScreenPass(d, shader, "RenderUV");
    FinishFullScreenPass(shader, [] { DrawPlane(1.0f); });
    d.EndScene();
    const std::vector<uint8_t> px = Picture();
    ASSERT_EQ(px.size(), static_cast<size_t>(kSize * kSize * 4));
    // Pixel centres sit at integer coordinates: pixel (x, y) samples u = x / 64, v = y / 64,
    // with v = 0 at the top row.
    for (int y = 0; y < 64; y += 9)
      for (int x = 0; x < 64; x += 7) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const uint8_t* p = &px[(static_cast<size_t>(y) * 64 + x) * 4];
        EXPECT_NEAR(p[0], x * 255.0 / 64, 2.0);
        EXPECT_NEAR(p[1], y * 255.0 / 64, 2.0);
        EXPECT_EQ(p[2], 0);  // no pixel keeps the blue clear colour
      }
    shader.effect.reset();
  }
}
