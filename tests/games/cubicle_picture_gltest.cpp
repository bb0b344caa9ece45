// The cubicle on a real GL device: a box in front of a scene mesh covers it (on a target
// whose viewport has the full depth range; the picture band writes depth 0 everywhere, so
// there the first draw at a pixel wins and scene meshes must not lie behind the room).
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "games/game_cubicle.h"
#include "games_fixture.h"
#include "platform/gfx/device.h"
#include "platform/os/window.h"
#include "platform/image/image.h"

namespace {

TEST(CubiclePicture, ABoxInFrontOfASceneMeshHidesIt) {
  os::ThrowOnFatal();
  os::SetBoxesEnabled(false);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(DP_SOURCE_DIR "/sample"), 0);
  ASSERT_TRUE(os::InitVideo(true));
  const int size = 64;
  os::WindowDesc desc;
  desc.width = size;
  desc.height = size;
  auto window = os::Window::Create(desc);
  ASSERT_NE(window, nullptr);
  auto render = std::make_unique<Renderer>(size, size, 1.0f, nullptr, true);
  renderer = render.get();
  InstallMeshSupport(*render);
  ASSERT_EQ(render->InitDevice(window.get()), 0);
  {
    gametests::Probe<EffectGameCubicle> game;
    // A plaster wall behind (z 0.8 .. 1.0 seen from z = -5) and the tiles on the boxes.
    game.Use(
        "<fx type=\"game_cubicle\"><game_cubicle>"
        "<mesh><model>x/box.x</model><texture>images/tiles.png</texture><position>0,0,0</position><scale>0,0,0</scale></mesh>"
        "<mesh><model>x/box.x</model><texture>images/tiles.png</texture><position>0,0,0</position><scale>0,0,0</scale></mesh>"
        "<mesh><model>x/box.x</model><texture>images/plaster.png</texture><position>0,0,0.9</position><scale>3,3,0.1</scale></mesh>"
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
    d.Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
    game.Render();
    std::vector<uint8_t> px;
    ASSERT_EQ(d.ReadSurface8(d.GetBackBuffer(), &px), gfx::kOk);
    auto at = [&](int x, int y) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto centre = at(size / 2, size / 2);   // the box
    const auto edge = at(size / 2, size / 4 + 3);  // the wall only
    if (getenv("DP_PICTURE")) image::WritePng(getenv("DP_PICTURE"), size, size, px.data());
    EXPECT_NE(centre, edge) << "the box shows in front of the wall";
    EXPECT_GT(edge[0], 100) << "the plaster wall around it";
  }
  UnloadMeshes();
  render.reset();
  renderer = nullptr;
  window.reset();
  EXPECT_EQ(chdir(old), 0);
}

}  // namespace
