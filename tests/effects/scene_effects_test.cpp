// Camera, offset and light effects on real timelines: what they leave in the frame's scene
// state, in timeline order, with weights, and that the state starts from zero every frame.
#include <gtest/gtest.h>

#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/scene_state.h"
#include "scene_fixture.h"

namespace {

class SceneEffectsTest : public SceneFixture {};

void ExpectVec(const math::Vector3& got, const math::Vector3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

math::Vector3 Xyz(const math::Vector4& v) { return {v.x, v.y, v.z}; }

TEST_F(SceneEffectsTest, TwoCamerasAddAndMissingPartsKeepTheEarlierState) {
  Effect("cam1", "camera",
         "<camera><position>1, 2, 3</position><lookAt>0, 0, 1</lookAt><up>0, 1, 0</up><fov>0.25</fov></camera>");
  // No up and no fov: those stay as cam1 left them.
  Effect("cam2", "camera", "<camera><position>10, 20, 30</position><lookAt>0, 0, 2</lookAt></camera>");
  LoadTimeline("fx=fx/cam1.xml start=0\r\nfx=fx/cam2.xml start=0");
  Frame();
  ExpectVec(sceneCamera.eye, {11, 22, 33}, "eye");
  ExpectVec(sceneCamera.lookAt, {0, 0, 3}, "lookAt");
  ExpectVec(sceneCamera.up, {0, 1, 0}, "up");
  EXPECT_FLOAT_EQ(sceneCamera.fov, 0.25f);
  EXPECT_FLOAT_EQ(sceneCamera.FovRadians(), 0.25f * 3.1415927f);
  // Next frame starts from zero again: the state does not accumulate.
  Frame();
  ExpectVec(sceneCamera.eye, {11, 22, 33}, "eye, second frame");
}

TEST_F(SceneEffectsTest, ClearingLayerCrossFadesFromTheEarlierCamera) {
  Effect("cam1", "camera", "<camera><position>10, 0, 0</position><fov>0.2</fov></camera>");
  // Half way through its fade-in at local time 1 (cubic: weight 0.5).
  Effect("cam2", "camera",
         "<camera><position clear=\"1\" fadeIn=\"2\">0, 10, 0</position>"
         "<up clear=\"1\" fadeIn=\"2\">0, 2, 0</up><fov>0.4</fov></camera>");
  LoadTimeline("fx=fx/cam1.xml start=0\r\nfx=fx/cam2.xml start=0");
  Frame(1.0f);
  ExpectVec(sceneCamera.eye, {5, 5, 0}, "eye half way from cam1 to cam2");
  ExpectVec(sceneCamera.up, {0, 1, 0}, "up");
  // fov follows the weight of up: 0.4 + 0.2 x 0.5.
  EXPECT_NEAR(sceneCamera.fov, 0.5f, 1e-5f);
}

TEST_F(SceneEffectsTest, StateEffectsActOnlyWhileActive) {
  Effect("cam", "camera", "<camera><position>1, 2, 3</position></camera>");
  Effect("lights", "light", "<light><position>1, 1, 1</position></light>");
  Effect("off", "offset", "<offset><position>4, 5, 6</position></offset>");
  LoadTimeline("fx=fx/cam.xml start=0 length=2\r\nfx=fx/lights.xml start=0 length=2\r\nfx=fx/off.xml start=0 length=2");
  Frame(1.0f);
  EXPECT_EQ(sceneLights.size(), 1u);
  ExpectVec(Xyz(sceneOffset), {4, 5, 6}, "offset");
  Frame(3.0f);
  ExpectVec(sceneCamera.eye, {0, 0, 0}, "reset camera");
  ExpectVec(Xyz(sceneOffset), {0, 0, 0}, "reset offset");
  EXPECT_TRUE(sceneLights.empty());
}

TEST_F(SceneEffectsTest, TemplateLightsTakeTheirFieldsAndTheOffsetAndHiddenOnesAddNothing) {
  Effect("off", "offset", "<offset><position>100, 0, 0</position></offset>");
  Effect("lights", "light",
         "<light><position>1, 2, 3</position><color>0.5, 0.25, 1, 0.75</color><intensity>2</intensity>"
         "<distance>30</distance><ss_size>4</ss_size><lightball_size>5</lightball_size>"
         "<lightball_sharpness>6</lightball_sharpness></light>"
         "<light hide=\"1\"><position>9, 9, 9</position></light>"
         "<light hide=\"1\"><file>x/rig.x</file><lights>lamp</lights></light>"
         "<light><position>0, 0, 0</position></light>");
  LoadTimeline("fx=fx/off.xml start=0\r\nfx=fx/lights.xml start=0");
  Frame();
  ASSERT_EQ(sceneLights.size(), 2u);
  const SceneLight& l = sceneLights[0];
  ExpectVec(Xyz(l.position), {101, 2, 3}, "position + offset");
  EXPECT_EQ(l.position.w, 1.0f);
  // A colour of four numbers reads as (r, g, b, 1 + a).
  EXPECT_FLOAT_EQ(l.color.x, 0.5f);
  EXPECT_FLOAT_EQ(l.color.y, 0.25f);
  EXPECT_FLOAT_EQ(l.color.z, 1.0f);
  EXPECT_FLOAT_EQ(l.color.w, 1.75f);
  EXPECT_EQ(l.intensity, 2.0f);
  EXPECT_EQ(l.distance, 30.0f);
  EXPECT_EQ(l.ss_size, 4.0f);
  EXPECT_EQ(l.lightball_size, 5.0f);
  EXPECT_EQ(l.lightball_sharpness, 6.0f);
  ExpectVec(Xyz(sceneLights[1].position), {100, 0, 0}, "second light");
  EXPECT_EQ(FindMesh("x/rig.x"), nullptr) << "a hidden light does not even load its mesh";
}

TEST_F(SceneEffectsTest, MatchingFramesAddLightsDepthFirstWithTheColourRule) {
  Effect("off", "offset", "<offset><position>100, 0, 0</position></offset>");
  // rig.x: lamp_a (red mesh, at 1,0,0) { lamp_b (no mesh, +0,2,0) }, other, lamp_c (mesh
  // without materials, at 0,0,3).
  Effect("lights", "light",
         "<light><file>x/rig.x</file><lights>lamp</lights><position>0, 10, 0</position>"
         "<scale>1, 1, 1</scale><intensity>3</intensity></light>"
         "<light><file>x/rig.x</file><lights>lamp_b</lights><scale>1, 1, 1</scale>"
         "<color>0, 1, 0, 0</color></light>");
  LoadTimeline("fx=fx/off.xml start=0\r\nfx=fx/lights.xml start=0");
  Frame();
  ASSERT_EQ(sceneLights.size(), 4u);
  struct Want {
    math::Vector3 position;
    math::Vector3 colour;
  } want[] = {
      {{1, 10, 0}, {1, 0, 0}},  // the container's first material
      {{1, 12, 0}, {0, 0, 0}},  // no mesh: template colour (absent = 0)
      {{0, 10, 3}, {0, 0, 0}},  // mesh without materials: template colour
      {{1, 2, 0}, {0, 1, 0}},   // an element with `color` keeps it
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    ExpectVec(Xyz(sceneLights[i].position), want[i].position, "position (no scene offset)");
    ExpectVec(Xyz(sceneLights[i].color), want[i].colour, "colour");
    EXPECT_EQ(sceneLights[i].position.w, 1.0f);
  }
  EXPECT_EQ(sceneLights[0].color.w, 1.0f);
  EXPECT_EQ(sceneLights[0].intensity, 3.0f) << "copies of the template";
}

TEST_F(SceneEffectsTest, LightsFromAMeshFollowItsAnimationAtTheEffectsTime) {
  // anim.x: Arm at (1, 2, 3) after 0 s and (4, 5, 6) after 1 s of set 0.
  Effect("lights", "light", "<light><file>x/anim.x</file><lights>Arm</lights><scale>1, 1, 1</scale></light>");
  LoadTimeline("fx=fx/lights.xml start=0");
  Frame(1.0f);
  ASSERT_EQ(sceneLights.size(), 1u);
  ExpectVec(Xyz(sceneLights[0].position), {4, 5, 6}, "posed at local time 1");
}

// The translation of the world matrix the G-buffer pass was last given.
math::Vector3 LastWorldTranslation() {
  const GBufferPass* pass = GBufferPass::Existing();
  return pass ? math::Vector3(pass->world.m[3][0], pass->world.m[3][1], pass->world.m[3][2]) : math::Vector3(-1, -1, -1);
}

TEST_F(SceneEffectsTest, OffsetMovesOnlyMeshesPlacedAfterIt) {
  Effect("off", "offset", "<offset><position>5, 0, 0</position></offset>");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><position>1, 2, 3</position><scale>1, 1, 1</scale></mesh>");
  Effect("fixed", "mesh",
         "<mesh><file>x/cube.x</file><position>1, 2, 3</position><scale>1, 1, 1</scale><no_offset>1</no_offset></mesh>");
  struct Case {
    const char* timeline;
    math::Vector3 at;
  } cases[] = {
      {"fx=fx/off.xml start=0\r\nfx=fx/box.xml start=0", {6, 2, 3}},
      {"fx=fx/box.xml start=0\r\nfx=fx/off.xml start=0", {1, 2, 3}},
      {"fx=fx/off.xml start=0\r\nfx=fx/fixed.xml start=0", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeline);
    timeline = std::make_unique<Timeline>();
    LoadTimeline(c.timeline);
    Frame();
    ExpectVec(LastWorldTranslation(), c.at, "mesh position");
  }
}

}  // namespace
