// The cubicle on a real GL device: a box in front of a scene mesh covers it (on a target
// whose viewport has the full depth range; the picture band writes depth 0 everywhere, so
// there the first draw at a pixel wins and scene meshes must not lie behind the room), and
// a box mesh that a mesh effect has already drawn as a frame replacement still draws here.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "effects/mesh_view.h"
#include "games/game_cubicle.h"
#include "games_fixture.h"
#include "platform/gfx/device.h"
#include "platform/image/image.h"
#include "support/gl_renderer.h"
#include "support/sample_dir.h"

namespace {

constexpr int kSize = 64;

// A 64 x 64 renderer on the offscreen driver, working in the sample folder.
class CubiclePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
    window_ = OffscreenWindow(kSize, kSize);
    ASSERT_NE(window_, nullptr);
    render_ = std::make_unique<GlRenderer>(*window_, kSize, kSize, 1.0f);
    ASSERT_TRUE(render_->Ok());
  }
  void TearDown() override {
    render_.reset();
    window_.reset();
  }

  // A cubicle whose only body is a 1.2 x 1.2 box at the origin, seen from z = -5, drawn on
  // a cleared black back buffer; `scene` holds the scene meshes after the two box meshes.
  std::vector<uint8_t> DrawBox(const std::string& scene) {
    gametests::Probe<EffectGameCubicle> game;
    game.Use(
        "<fx type=\"game_cubicle\"><game_cubicle>"
        "<mesh><model>x/box.x</model><texture>images/tiles.png</texture><position>0,0,0</position><scale>0,0,0</scale></mesh>"
        "<mesh><model>x/box.x</model><texture>images/tiles.png</texture><position>0,0,0</position><scale>0,0,0</scale></mesh>" +
        scene +
        "<settings/><level><tykki><move_area/><max_power>0</max_power><mesh><model>x/none.x</model><texture/></mesh></tykki></level>"
        "</game_cubicle></fx>");
    game.Load();
    auto& bodies = game.levels[0]->bodies;
    bodies.clear();
    auto box = std::make_unique<CubicleBody>();
    box->Init({0, 0, 0}, 1.2f, 1.2f, 8, 8, true, 1.0f, 0.0f);
    bodies.push_back(std::move(box));
    ResetSceneState();
    sceneCamera.eye = math::Vector3(0, 0, -5);
    sceneCamera.up = math::Vector3(0, 1, 0);
    gfx::Device& d = *renderer->device;
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
    game.Render();
    std::vector<uint8_t> px;
    EXPECT_EQ(d.ReadSurface8(d.GetBackBuffer(), &px), gfx::kOk);
    if (getenv("DP_PICTURE")) image::WritePng(getenv("DP_PICTURE"), kSize, kSize, px.data());
    return px;
  }
  static std::array<int, 3> At(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }

 private:
  InSampleDir sample_;
  std::unique_ptr<os::Window> window_;
  std::unique_ptr<GlRenderer> render_;
};

TEST_F(CubiclePicture, ABoxInFrontOfASceneMeshHidesIt) {
  // A plaster wall behind (z 0.8 .. 1.0 seen from z = -5) and the tiles on the boxes.
  const auto px = DrawBox(
      "<mesh><model>x/box.x</model><texture>images/plaster.png</texture><position>0,0,0.9</position><scale>3,3,0.1</scale></mesh>");
  const auto centre = At(px, kSize / 2, kSize / 2);   // the box
  const auto edge = At(px, kSize / 2, kSize / 4 + 3);  // the wall only
  EXPECT_NE(centre, edge) << "the box shows in front of the wall";
  EXPECT_GT(edge[0], 100) << "the plaster wall around it";
}

// The mesh effects load their meshes as frame hierarchies, the cubicle as plain meshes with
// their materials; the two must not take each other's entry for the same file.
TEST_F(CubiclePicture, TheBoxStillDrawsAfterAMeshEffectDrewItAsAReplacement) {
  {
    gametests::Probe<EffectMeshView> meshes;
    meshes.Use(
        "<fx type=\"mesh\"><mesh><file>x/figure.x</file><scale>1,1,1</scale><rotate>0,0,0</rotate><position>0,0,0</position>"
        "<replace><needle>Head</needle><mesh><file>x/box.x</file><scale>0.3,0.3,0.3</scale><rotate>0,0,0</rotate>"
        "<position>0,0,0</position></mesh></replace></mesh></fx>");
    meshes.SetClear(1);
    meshes.Load();
    ResetSceneState();
    meshes.Render();
    MeshEntry* drawn = FindMesh("x/box.x");
    ASSERT_NE(drawn, nullptr) << "the mesh effect drew x/box.x";
    EXPECT_NE(drawn->frameRoot, nullptr);
  }
  const auto px = DrawBox("");
  const auto centre = At(px, kSize / 2, kSize / 2);
  EXPECT_GT(centre[0] + centre[1] + centre[2], 60) << "the box is drawn with its tiles, not left black";
  const auto corner = At(px, 2, 2);
  EXPECT_EQ(corner, (std::array<int, 3>{0, 0, 0})) << "nothing around it";
}

}  // namespace
