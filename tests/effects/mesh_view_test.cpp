// The mesh and robo effects on real timelines with the recording device: mesh cache keys,
// replace rules, grids, texture-coordinate parameters, the G-buffer pass around every
// element, the F5 and F6 reloads, and the boxes for incomplete elements.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/shell_flags.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/shader.h"
#include "scene_fixture.h"

namespace {

// The eye sits at z = -50, and the grid test depends on that: its cubes at z = -100 are behind it.
constexpr const char* kCamera = "<camera><position>0, 0, -50</position><up>0, 1, 0</up><fov>0.25</fov></camera>";
// Printf template with a single %s for the ambience intensity. The technique is fixed to "bump",
// so a test that needs another technique writes its material file by hand.
constexpr const char* kMaterial =
    "<material><tech><name>bump</name></tech><ambience_intensity>%s</ambience_intensity>"
    "<diffuse><file>images/valko.png</file><intensity>1</intensity></diffuse></material>";

// Tests write effect and material files, call Play to load and draw them, then check the global
// meshStats, the recorded device calls or the values held by the G-buffer effect. A test that
// plays a second effect puts in a fresh Timeline first, so that the earlier effect does not take
// part in the counts.
class MeshViewTest : public SceneFixture {
 protected:
  // The base set-up comes first because Effect needs the fixture ready. Each timeline built by
  // Play names fx/cam.xml, so the camera has to exist before a test body runs.
  void SetUp() override {
    SceneFixture::SetUp();
    Effect("cam", "camera", kCamera);
  }
  void Material(const std::string& path, const char* ambience) {
    char text[512];
    std::snprintf(text, sizeof text, kMaterial, ambience);
    Write(path, text);
  }
  // Loads "cam, then fx/<name>.xml" with the given clear value and draws one frame.
  void Play(const std::string& name, int clear = 0) {
    LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/" + name + ".xml start=0 clear=" + std::to_string(clear));
    Frame();
  }
  int Count(const std::string& prefix) { return static_cast<int>(recording.CallsStartingWith(prefix).size()); }
  std::array<float, 4> Vec(const std::string& name) {
    // The -99 filler matches no expected value, so a component that GetValue leaves unwritten
    // shows up as a mismatch. For a scalar parameter only element 0 is meaningful.
    std::array<float, 4> v{-99, -99, -99, -99};
    GBufferPass* pass = GBufferPass::Existing();
    EXPECT_TRUE(pass && pass->shader->effect && pass->shader->effect->GetValue(name, v.data(), sizeof v)) << name;
    return v;
  }
  // Runs Play and returns the text of the fatal error it throws. If nothing is thrown, "no box"
  // comes back, which cannot match an expected message and so fails the caller's comparison.
  std::string FatalText(const std::string& name) {
    try {
      Play(name);
    } catch (const os::FatalError& e) {
      return e.text;
    }
    return "no box";
  }
};

// The cache key is the mesh path with the mat path appended directly, or the mesh path alone
// without a mat. Four elements with mats a, b, a and none therefore give three entries, while all
// four are still drawn.
TEST_F(MeshViewTest, MeshFileWithTwoMatValuesLoadsTwiceAndWithOneMatOnce) {
  Material("materials/a.xml", "0.1");
  Material("materials/b.xml", "0.2");
  Effect("two", "mesh",
         "<mesh><file>x/cube.x</file><mat>materials/a.xml</mat><scale>1, 1, 1</scale></mesh>"
         "<mesh><file>x/cube.x</file><mat>materials/b.xml</mat><scale>1, 1, 1</scale></mesh>"
         "<mesh><file>x/cube.x</file><mat>materials/a.xml</mat><scale>1, 1, 1</scale></mesh>"
         "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  Play("two");
  EXPECT_EQ(MeshCount(), 3);
  ASSERT_NE(FindMesh("x/cube.xmaterials/a.xml"), nullptr);
  ASSERT_NE(FindMesh("x/cube.xmaterials/b.xml"), nullptr);
  ASSERT_NE(FindMesh("x/cube.x"), nullptr);
  const MeshContainer* a = FindMesh("x/cube.xmaterials/a.xml")->frameRoot->meshContainer.get();
  ASSERT_EQ(a->materialObjects.size(), 1u);
  EXPECT_EQ(a->materialObjects[0]->name, "materials/a.xml") << "mat replaces the subset's material";
  EXPECT_EQ(meshStats.meshesDrawn, 4);
  Frame();
  EXPECT_EQ(MeshCount(), 3) << "later frames find the meshes by key";
}

TEST_F(MeshViewTest, PassIsBegunAndEndedAlsoWithoutMeshesAndClearsOnlyWhenAsked) {
  Effect("empty", "mesh", "");
  for (int clear : {0, 1}) {
    SCOPED_TRACE(clear);
    // A new timeline and an emptied call log in each round make the counts below belong to this
    // clear value alone.
    timeline = std::make_unique<Timeline>();
    recording.ClearCalls();
    Play("empty", clear);
    const auto clears = recording.CallsStartingWith("Clear(");
    int gbufferClears = 0;
    // The colour picks the G-buffer clear out of any other Clear calls in the frame. Each match
    // adds 1, so the total must equal the clear flag itself: 0 or 1.
    for (const std::string& c : clears) gbufferClears += c.find("0x007F7F7F") != std::string::npos;
    EXPECT_EQ(gbufferClears, clear);
    EXPECT_EQ(Count("BeginScene"), 1);
    EXPECT_EQ(Count("EndScene"), 1);
    EXPECT_EQ(Count("SetRenderTarget(3, " + recording.Name(GBufferPass::Existing()->ambSpecTarget->texture)), 1);
    EXPECT_EQ(Count("DrawIndexedPrimitive("), 0);
  }
}

TEST_F(MeshViewTest, TexCoordAndWindowParametersReachTheEffect) {
  Effect("plain", "mesh", "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  Play("plain");
  // Without the XML elements the effect gets scale 1, 1 and offset 0, 0, with the last two
  // components zero.
  EXPECT_EQ(Vec("g_texCoordScale"), (std::array<float, 4>{1, 1, 0, 0}));
  EXPECT_EQ(Vec("g_texCoordOfs"), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Vec("g_windowWidth")[0], 64.0f);
  EXPECT_EQ(Vec("g_windowHeight")[0], 64.0f);
  Effect("tex", "mesh",
         "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale><texcoord_scale>2, 3, 0, 0</texcoord_scale>"
         "<texcoord_ofs>0.5, 0.25, 0, 0</texcoord_ofs></mesh>");
  timeline = std::make_unique<Timeline>();
  Play("tex");
  // The XML gives 0 as the fourth number, yet 1 arrives: only the first three components come from
  // the text.
  EXPECT_EQ(Vec("g_texCoordScale"), (std::array<float, 4>{2, 3, 0, 1}));
  EXPECT_EQ(Vec("g_texCoordOfs"), (std::array<float, 4>{0.5f, 0.25f, 0, 1}));
}

TEST_F(MeshViewTest, ReplaceRulesNestAndRoboIgnoresThem) {
  // chain.x is A { B { C } }; B becomes the row of posts, whose post3 becomes a cube.
  const std::string body =
      "<mesh><file>x/chain.x</file><scale>1, 1, 1</scale>"
      "<replace><needle>B</needle><mesh><file>x/row.x</file><scale>1, 1, 1</scale>"
      "<replace><needle>post3</needle><mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh></replace>"
      "</mesh></replace></mesh>";
  Effect("view", "mesh", body);
  Effect("robo", "robo", body);
  Play("view");
  // A, six remaining posts, one cube and C make 9 draws. C is still drawn although its parent B
  // was replaced.
  EXPECT_EQ(meshStats.meshesDrawn, 1 + 6 + 1 + 1);
  // A and C have 3 vertices each, the six posts 3 each and the cube 24: 3 + 18 + 24 + 3 = 48.
  EXPECT_EQ(meshStats.verticesDrawn, 3 + 6 * 3 + 24 + 3);
  timeline = std::make_unique<Timeline>();
  const int meshes = MeshCount();
  // Emptying the cache matters for the last check: the first half loaded x/row.x, so only after
  // this can finding it be blamed on robo. The count is taken beforehand to prove there was
  // something to unload.
  UnloadMeshes();
  ASSERT_GT(meshes, 0);
  Play("robo");
  EXPECT_EQ(meshStats.meshesDrawn, 3) << "robo draws the chain as it is";
  EXPECT_EQ(FindMesh("x/row.x"), nullptr) << "robo never loads replacement meshes";
}

TEST_F(MeshViewTest, EveryNthComesFromTheReplaceElement) {
  Effect("row", "mesh",
         "<mesh><file>x/row.x</file><scale>1, 1, 1</scale>"
         "<replace><needle>post</needle><every_nth>3.7</every_nth><offset_nth>1.2</offset_nth>"
         "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh></replace></mesh>");
  Play("row");
  // Truncated to 3 and 1: posts at counter 1 and 4 become cubes.
  EXPECT_EQ(meshStats.verticesDrawn, 2 * 24 + 5 * 3);
}

TEST_F(MeshViewTest, RepeatedMeshIsOneInstancedDrawWithoutCulling) {
  Effect("grid", "mesh",
         "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale><position>0, 0, -100</position>"
         "<repeat><width>4</width><height>3</height><shader_name>g_grid</shader_name></repeat></mesh>");
  Play("grid");
  // The statistics count instances, 4 x 3 = 12, while the device sees a single draw call.
  EXPECT_EQ(meshStats.meshesDrawn, 12) << "drawn although behind the camera: grids are not culled";
  EXPECT_EQ(Count("DrawIndexedPrimitive("), 1);
  // The grid size reaches the shader in a parameter named after shader_name with "_whi" appended.
  EXPECT_EQ(Vec("g_grid_whi"), (std::array<float, 4>{4, 3, 0, 0}));
}

TEST_F(MeshViewTest, IncompleteElementsEndWithTheMissingBox) {
  // Each body leaves out one required element, at the top level, inside a replace, or in a
  // replacement mesh. The last one is complete itself but names a material that this test never
  // writes.
  struct Case {
    const char* body;
    const char* missing;
  } cases[] = {
      {"<mesh><scale>1, 1, 1</scale></mesh>", "file"},
      {"<mesh><file>x/cube.x</file><replace><needle>Cube</needle></replace></mesh>", "mesh"},
      {"<mesh><file>x/cube.x</file><replace><mesh><file>x/cube.x</file></mesh></replace></mesh>", "needle"},
      {"<mesh><file>x/cube.x</file><replace><needle>Cube</needle><mesh><scale>1,1,1</scale></mesh></replace></mesh>",
       "file"},
      {"<mesh><file>x/cube.x</file><mat>materials/none.xml</mat></mesh>", "tech"},
  };
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string name = "bad" + std::to_string(i++);
    Effect(name, "mesh", c.body);
    timeline = std::make_unique<Timeline>();
    const std::string text = FatalText(name);
    // The box names the file that lacks the element, so the material case expects the material's
    // path and the others the effect's. Wrapping one side in std::string compares characters, not
    // pointers.
    const std::string file = c.missing == std::string("tech") ? "materials/none.xml" : "fx/" + name + ".xml";
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; text after the file name is allowed.
    EXPECT_EQ(text.rfind("Error:\nMissing \"" + std::string(c.missing) + "\" from effect xml \"" + file + "\"", 0), 0u)
        << text;
  }
}

TEST_F(MeshViewTest, F5ReReadsAnEditedMaterialWithoutReloadingTheMesh) {
  Material("materials/edit.xml", "0.2");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><mat>materials/edit.xml</mat><scale>1, 1, 1</scale></mesh>");
  Play("box");
  const MeshEntry* mesh = FindMesh("x/cube.xmaterials/edit.xml");
  ASSERT_NE(mesh, nullptr);
  EXPECT_FLOAT_EQ(Vec("g_materialAmbient")[0], 0.2f);
  Material("materials/edit.xml", "0.7");
  Frame();
  EXPECT_FLOAT_EQ(Vec("g_materialAmbient")[0], 0.2f) << "nothing re-read without F5";
  // The flag stands in for the F5 key. The frame before it shows that the edited file alone
  // changes nothing.
  shell.reloadRequested = true;
  Frame();
  EXPECT_FLOAT_EQ(Vec("g_materialAmbient")[0], 0.7f);
  // The same address means the cached entry was kept and only its material was read again.
  EXPECT_EQ(FindMesh("x/cube.xmaterials/edit.xml"), mesh) << "the same mesh, not reloaded";
  EXPECT_EQ(MeshCount(), 1);
  EXPECT_FALSE(mesh->frameRoot->meshContainer->reloadMaterials);
}

TEST_F(MeshViewTest, F6ReloadsTheGBufferEffectFile) {
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  Play("box");
  GBufferPass* pass = GBufferPass::Existing();
  ASSERT_NE(pass, nullptr);
  // The parameter must be absent at first, otherwise finding it later would not prove a reload.
  EXPECT_FALSE(pass->shader->effect->HasParameter("g_reloadProbe"));
  {
    // The inner braces close the stream, so the appended line is on disk before Frame reads the
    // shader again.
    std::ofstream f(dir / "shaders" / "mrt_deferred.h", std::ios::app);
    f << "\nfloat g_reloadProbe = 2;\n";
  }
  shell.shaderReloadRequested = true;
  Frame();
  EXPECT_FALSE(shell.shaderReloadRequested);
  ASSERT_NE(pass->shader->effect, nullptr);
  EXPECT_TRUE(pass->shader->effect->HasParameter("g_reloadProbe"));
  EXPECT_EQ(meshStats.meshesDrawn, 1) << "the next frame draws with the new file";
}

TEST_F(MeshViewTest, MeshStatisticsStartFromZeroEveryFrame) {
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  Play("box");
  // Play has already drawn one frame, so statistics that were not reset would now read 2 meshes,
  // 24 faces and 48 vertices.
  Frame();
  EXPECT_EQ(meshStats.meshesTotal, 1);
  EXPECT_EQ(meshStats.meshesDrawn, 1);
  EXPECT_EQ(meshStats.facesDrawn, 12);
  EXPECT_EQ(meshStats.verticesDrawn, 24);
}

TEST_F(MeshViewTest, EachSubsetIsDrawnWithItsOwnMaterialFromTheFile) {
  // cube_materials.x: faces 0..5 name materials/first.xml, faces 6..11 materials/second.xml.
  Material("materials/first.xml", "0.1");
  // Written by hand because this material needs a technique other than the "bump" of the template.
  Write("materials/second.xml",
        "<material><tech><name>other</name></tech><ambience_intensity>0.4</ambience_intensity>"
        "<diffuse><file>images/valko.png</file><intensity>1</intensity></diffuse></material>");
  Effect("box", "mesh", "<mesh><file>x/cube_materials.x</file><scale>1, 1, 1</scale></mesh>");
  recording.ClearCalls();
  Play("box");
  const MeshContainer* k = FindMesh("x/cube_materials.x")->frameRoot->meshContainer.get();
  ASSERT_EQ(k->materialObjects.size(), 2u);
  EXPECT_EQ(k->materialObjects[0]->technique, "bump");
  EXPECT_EQ(k->materialObjects[1]->technique, "other");
  const auto draws = recording.CallsStartingWith("DrawIndexedPrimitive(");
  ASSERT_EQ(draws.size(), 2u);
  // The arguments are primitive type (4 is a triangle list), base vertex, lowest vertex, vertex
  // count, start index and triangle count. Six triangles use 18 indices, which is why the second
  // subset starts at index 18, with vertices 12 to 23.
  EXPECT_EQ(draws[0], "DrawIndexedPrimitive(4, 0, 0, 12, 0, 6)");
  EXPECT_EQ(draws[1], "DrawIndexedPrimitive(4, 0, 12, 12, 18, 6)");
  EXPECT_FLOAT_EQ(Vec("g_materialAmbient")[0], 0.4f) << "the second subset's material was applied last";
  EXPECT_EQ(GBufferPass::Existing()->technique, "other");
}

TEST_F(MeshViewTest, AnimateChildrenPoseTheMeshAtTheirOwnTime) {
  // anim.x: the Arm frame is at (1, 2, 3) after 0 s, (4, 5, 6) after 1 s, (1, 0, 0) after 2 s.
  struct Case {
    const char* animate;
    math::Vector3 arm;
  } cases[] = {
      {"<animate><set>0</set></animate>", {4, 5, 6}},
      {"<animate><set>0.9</set><freq>2</freq></animate>", {1, 0, 0}},  // set truncated to 0
      {"<animate start=\"5\"><set>0</set></animate>", {0, 2, 0}},     // not active yet: the file's pose
      {"", {0, 2, 0}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animate);
    // Animation writes its pose into the mesh's own frames, so a cached mesh would carry it into
    // the next case, and the last two expect the pose from the file.
    UnloadMeshes();
    const std::string name = "anim" + std::to_string(i++);
    Effect(name, "mesh", std::string("<mesh><file>x/anim.x</file><scale>1, 1, 1</scale>") + c.animate + "</mesh>");
    timeline = std::make_unique<Timeline>();
    Play(name);
    const MeshEntry* mesh = FindMesh("x/anim.x");
    ASSERT_NE(mesh, nullptr);
    // The leading :: is needed because the fixture's Frame method hides the global Frame type
    // here.
    const ::Frame* arm = mesh->frameRoot->frameFirstChild.get();
    ASSERT_EQ(arm->name, "Arm");
    // Row 3 of the matrix holds the translation, in the row-vector convention.
    EXPECT_NEAR(arm->transformationMatrix.m[3][0], c.arm.x, 1e-4f);
    EXPECT_NEAR(arm->transformationMatrix.m[3][1], c.arm.y, 1e-4f);
    EXPECT_NEAR(arm->transformationMatrix.m[3][2], c.arm.z, 1e-4f);
  }
}

}  // namespace
