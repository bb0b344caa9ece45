// The G-buffer on a real GL device: a unit cube drawn by the mesh effect lands where the
// projection puts it, with the view depth, face normals, material colour and the cleared
// values of every target as the G-buffer contract says; an edited material shows after F5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "scene_fixture.h"

namespace {

struct Px {
  float r, g, b, a;
};

class GBufferGlTest : public SceneFixture {
 protected:
  GBufferGlTest() : SceneFixture(true) {}

  void WhiteImage() {
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(image::WritePng((dir / "images" / "white.png").string(), 4, 4, white.data()));
  }
  // Reads the four targets after a frame.
  void ReadTargets() {
    GBufferPass* pass = GBufferPass::Existing();
    ASSERT_NE(pass, nullptr);
    TextureEntry* targets[4] = {pass->depthTarget, pass->normalTarget, pass->diffuseTarget, pass->ambSpecTarget};
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(targets[i], nullptr);
      gfx::Device& d = *renderer->device;
      ASSERT_EQ(d.ReadSurface(d.GetSurfaceLevel(targets[i]->texture), &px_[i]), gfx::kOk);
      ASSERT_EQ(px_[i].size(), static_cast<size_t>(size * size * 4));
    }
  }
  Px At(int target, int x, int y) const {
    const float* p = &px_[target][(static_cast<size_t>(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Writes the four targets as PNGs (scaled to 0..255 per the contract) for a person to look at.
  void WritePictures(const std::string& stem) const {
    const char* names[4] = {"depth", "normal", "diffuse", "ambspec"};
    for (int t = 0; t < 4; ++t) {
      std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
      for (int i = 0; i < size * size; ++i) {
        const float* p = &px_[t][static_cast<size_t>(i) * 4];
        // Depth: r x 1000 so a few units of depth show; the other targets as stored.
        const float scale = t == 0 ? 1000.0f : 1.0f;
        for (int c = 0; c < 3; ++c)
          rgba[static_cast<size_t>(i) * 4 + c] =
              static_cast<uint8_t>(std::clamp(p[c] * (c == 0 ? scale : 1.0f), 0.0f, 1.0f) * 255.0f + 0.5f);
        rgba[static_cast<size_t>(i) * 4 + 3] = 255;
      }
      image::WritePng(::testing::TempDir() + stem + "_" + names[t] + ".png", size, size, rgba.data());
    }
  }
  // Screen position of a world point under the fixture's camera (pixel centres on integers).
  void Project(const math::Vector3& p, const math::Matrix& view, int* x, int* y) const {
    const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f);
    const math::Vector3 ndc = math::Vec3TransformCoord(p, view * proj);
    *x = static_cast<int>(std::lround((ndc.x + 1.0f) * 0.5f * size));
    *y = static_cast<int>(std::lround((1.0f - ndc.y) * 0.5f * size));
  }

  std::vector<float> px_[4];
};

void ExpectPx(const Px& got, const Px& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tol) << what << " r";
  EXPECT_NEAR(got.g, want.g, tol) << what << " g";
  EXPECT_NEAR(got.b, want.b, tol) << what << " b";
  EXPECT_NEAR(got.a, want.a, tol) << what << " a";
}

TEST_F(GBufferGlTest, UnitCubeLandsWhereTheProjectionSays) {
  Effect("cam", "camera", "<camera><position>0, 0, -5</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  // A white image as the material: diffuse is then the file's material colour exactly.
  WhiteImage();
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><mat>images/white.png</mat><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  WritePictures("cube_front");

  // The front face (z = -0.5) is 4.5 in front of the eye.
  const Px depth = At(0, 32, 32);
  EXPECT_NEAR(depth.r * 10000.0f, 4.5f, 1e-3f);
  EXPECT_EQ(depth.g, 0.0f) << "covered";
  ExpectPx(At(1, 32, 32), {0.5f, 0.5f, 0.0f, 2.0f}, 2e-3f, "normal (0, 0, -1), power 512 / 256");
  const Px diffuse = At(2, 32, 32);
  EXPECT_NEAR(diffuse.r, 0.8f, 2e-3f);
  EXPECT_NEAR(diffuse.g, 0.4f, 2e-3f);
  EXPECT_NEAR(diffuse.b, 0.2f, 2e-3f);

  // Edges at ndc +-0.5 / (4.5 tan 22.5 deg) = +-0.268; pixel i has its centre at
  // ndc 2 i / 64 - 1, so pixels 24..40 are covered and 23 and 41 are not.
  struct Probe {
    int x, y;
    bool covered;
  } probes[] = {{24, 32, true}, {40, 32, true}, {32, 24, true}, {32, 40, true},
                {23, 32, false}, {41, 32, false}, {32, 23, false}, {32, 41, false}, {0, 0, false}, {63, 63, false}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(At(0, p.x, p.y).g == 0.0f, p.covered);
    if (p.covered) continue;
    // Cleared: 0xFFFFFFFF / 0x007F7F7F / 0 / 0x00004000, as floats.
    ExpectPx(At(0, p.x, p.y), {1, 1, At(0, p.x, p.y).b, At(0, p.x, p.y).a}, 1e-6f, "depth");
    ExpectPx(At(1, p.x, p.y), {127 / 255.0f, 127 / 255.0f, 127 / 255.0f, 0}, 1e-3f, "normal");
    ExpectPx(At(2, p.x, p.y), {0, 0, 0, 0}, 0, "diffuse");
    ExpectPx(At(3, p.x, p.y), {0, 64 / 255.0f, 0, 0}, 1e-3f, "ambspec");
  }
}

TEST_F(GBufferGlTest, NormalTargetHoldsEachVisibleFaceNormalInViewSpace) {
  Effect("cam", "camera", "<camera><position>4, 5, -6</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  WritePictures("cube_corner");
  const math::Matrix view = math::MatrixLookAtLH({4, 5, -6}, {0, 0, 0}, {0, 1, 0});
  struct Face {
    math::Vector3 centre, normal;
  } faces[] = {{{0, 0, -0.5f}, {0, 0, -1}}, {{0.5f, 0, 0}, {1, 0, 0}}, {{0, 0.5f, 0}, {0, 1, 0}}};
  for (const Face& f : faces) {
    int x, y;
    Project(f.centre, view, &x, &y);
    SCOPED_TRACE(::testing::Message() << "face at " << x << "," << y);
    const math::Vector3 n = math::Vec3Normalize(math::Vec3TransformNormal(f.normal, view));
    ExpectPx(At(1, x, y), {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 2.0f}, 4e-3f, "normal");
    // The view depth where the ray through the pixel centre meets the face's plane.
    const float px = 2.0f * x / size - 1.0f, py = 1.0f - 2.0f * y / size;
    const float p11 = 1.0f / std::tan(0.125f * 3.1415927f);
    const math::Vector3 ray(px / p11, py / p11, 1.0f);
    const math::Vector3 c = math::Vec3TransformCoord(f.centre, view);
    const float z = math::Vec3Dot(n, c) / math::Vec3Dot(n, ray);
    // A tilted face changes depth by ~0.2 per pixel; the device's 1/64-pixel fill-rule nudge
    // moves the sample by that fraction.
    EXPECT_NEAR(At(0, x, y).r * 10000.0f, z, 5e-3f) << "view depth";
  }
}

TEST_F(GBufferGlTest, EditedMaterialChangesTheNextFrameAfterF5) {
  auto material = [&](const char* ambience) {
    Write("materials/edit.xml", std::string("<material><tech><name>bump</name></tech><ambience_intensity>") + ambience +
                                    "</ambience_intensity><specular_intensity>0.5</specular_intensity>"
                                    "<diffuse><file>images/valko.png</file><intensity>1</intensity></diffuse></material>");
  };
  material("0.25");
  Effect("cam", "camera", "<camera><position>0, 0, -5</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><mat>materials/edit.xml</mat><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  EXPECT_NEAR(At(3, 32, 32).r, 0.25f, 1e-3f);
  const MeshEntry* mesh = FindMesh("x/cube.xmaterials/edit.xml");
  material("0.75");
  shell.reloadRequested = true;
  Frame();
  ReadTargets();
  EXPECT_NEAR(At(3, 32, 32).r, 0.75f, 1e-3f);
  EXPECT_EQ(FindMesh("x/cube.xmaterials/edit.xml"), mesh);
  EXPECT_EQ(MeshCount(), 1);
}

TEST_F(GBufferGlTest, ContainerBehindTheCameraIsDrawnOnlyWithCullOff) {
  MeshEntry* cube = GetMesh(LoadMesh("x/cube.x"));
  GBufferPass* pass = GBufferPass::Instance();
  ASSERT_NE(pass, nullptr);
  const math::Matrix view = math::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f);
  // Behind the eye and to the side: outside the view also when mirrored through the eye.
  const math::Matrix behind = math::MatrixTranslation(20, 0, -15);
  gfx::Device& d = *renderer->device;
  pass->Begin(true);
  pass->SetTechnique("bump");
  for (bool cull : {true, false}) {
    SCOPED_TRACE(cull ? "cull on" : "cull off");
    const uint32_t before = d.GetFrameCounters().draws;
    DrawMeshHierarchy(cube, behind, view, proj, {}, cull);
    EXPECT_EQ(d.GetFrameCounters().draws - before, cull ? 0u : 1u);
  }
  pass->EndTechnique();
  pass->End();
  ReadTargets();
  EXPECT_EQ(At(0, 32, 32).g, 1.0f) << "nothing behind the eye reaches the picture";
}

// Instances a few pixels wide need a larger picture.
class GridGlTest : public GBufferGlTest {
 protected:
  GridGlTest() { size = 96; }
};

TEST_F(GridGlTest, RepeatedGridPlacesEveryInstanceAndLiftsItByTheDisplacementMap) {
  WhiteImage();
  // Seen from above: world x to the right, world z up the screen.
  Effect("cam", "camera", "<camera><position>0, 10, 0</position><up>0, 0, 1</up><fov>0.25</fov></camera>");
  const std::string grid =
      "<mesh><file>x/cube.x</file><scale>0.3, 0.3, 0.3</scale><mat>images/white.png</mat>"
      "<repeat><width>4</width><height>3</height><shader_name>g_grid</shader_name>%s</repeat></mesh>";
  const math::Matrix view = math::MatrixLookAtLH({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  struct Case {
    const char* what;
    const char* extra;
    float top;  // world y of the instances' top faces
  } cases[] = {
      {"flat", "", 0.15f},
      // A white displacement texel lifts by g_dispHeight (4) mesh units, 1.2 in the world.
      {"displaced", "<param_texture><name>disp</name><value>images/white.png</value></param_texture>", 1.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char body[1024];
    std::snprintf(body, sizeof body, grid.c_str(), c.extra);
    Effect("grid", "mesh", body);
    timeline = std::make_unique<Timeline>();
    LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/grid.xml start=0 clear=3");
    Frame();
    ReadTargets();
    WritePictures(std::string("grid_") + c.what);
    // Instance (column, row) sits at ((column + 0.5 - 2), (row + 0.5 - 1.5)) x 2.5 x 0.3.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 4; ++col) {
        const math::Vector3 centre((col + 0.5f - 2.0f) * 0.75f, c.top, (row + 0.5f - 1.5f) * 0.75f);
        int x, y;
        Project(centre, view, &x, &y);
        SCOPED_TRACE(::testing::Message() << "instance " << col << "," << row << " at " << x << "," << y);
        EXPECT_EQ(At(0, x, y).g, 0.0f) << "covered";
        EXPECT_NEAR(At(0, x, y).r * 10000.0f, 10.0f - c.top, 1e-3f) << "top face depth";
        // Half way to the next instance there is nothing.
        Project(centre + math::Vector3(0.375f, 0, 0), view, &x, &y);
        EXPECT_EQ(At(0, x, y).g, 1.0f) << "gap at " << x << "," << y;
      }
  }
}

}  // namespace
