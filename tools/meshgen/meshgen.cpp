// tools/meshgen: writes the sample demo's meshes as .x files.
//
//   meshgen <output directory>     (the sample uses sample/x)
//
// Space is left-handed with y up; figures face -z (towards a camera at -z).
// The ship game plays in the xy plane, so the ship points along +x with its top
// towards -z. Game and prop meshes are unit-sized so effects scale them.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh_builder.h"
#include "platform/xfile/x_writer.h"

namespace {

using math::Vector3;
using meshgen::MakeMaterial;
using meshgen::MeshBuilder;
using meshgen::Weights;

constexpr float kPi = 3.14159265358979f;

// A scene of one frame holding one mesh.
xfile::Scene SingleMesh(const std::string& frame, xfile::Mesh mesh) {
  xfile::Scene s;
  s.frames.push_back({frame, math::Matrix(), -1, {}, {0}});
  s.rootFrames = {0};
  s.meshes.push_back(std::move(mesh));
  return s;
}

// The full-screen plane: clip-space square -1..1 at depth 0, facing the viewer,
// texture coordinates 0..1 with v = 0 at the top edge; one white material.
xfile::Scene Plane() {
  MeshBuilder b;
  const Vector3 n(0, 0, -1);
  const std::uint32_t tl = b.AddVertex({-1, 1, 0}, n, {0, 0});
  const std::uint32_t tr = b.AddVertex({1, 1, 0}, n, {1, 0});
  const std::uint32_t bl = b.AddVertex({-1, -1, 0}, n, {0, 1});
  const std::uint32_t br = b.AddVertex({1, -1, 0}, n, {1, 1});
  b.AddTriangle(tl, tr, bl, 0, n);
  b.AddTriangle(tr, br, bl, 0, n);
  xfile::Scene s;
  s.meshes.push_back(b.Build("Plane", {MakeMaterial(1, 1, 1)}));
  s.frames.push_back({"", math::Matrix(), -1, {}, {0}});  // written as a bare mesh
  s.rootFrames = {0};
  return s;
}

// A cube from -1 to 1 with texture coordinates 0..1 on every side.
xfile::Scene Box() {
  MeshBuilder b;
  b.AddBox({-1, -1, -1}, {1, 1, 1}, 0);
  return SingleMesh("Box", b.Build("BoxMesh", {MakeMaterial(1, 1, 1, 16)}));
}

// A cannon for the cubicle's world, where up is -y: a barrel from its pivot at the origin to
// y = -1 (where the shots leave), on a wider base below the pivot. The x scale (which the
// game widens with the shot power) makes it stouter.
xfile::Scene Cannon() {
  MeshBuilder b;
  b.AddBox({-0.25f, -1, -0.25f}, {0.25f, 0, 0.25f}, 0);
  b.AddBox({-0.5f, 0, -0.4f}, {0.5f, 0.5f, 0.4f}, 1);
  return SingleMesh("Cannon", b.Build("CannonMesh", {MakeMaterial(0.8f, 0.8f, 0.85f, 32), MakeMaterial(0.3f, 0.3f, 0.35f)}));
}

// A smooth column (radius 0.5, from y = 0 to 1) with flat caps.
xfile::Scene Column() {
  MeshBuilder b;
  const int segments = 24;
  std::vector<std::uint32_t> bottom, top;
  for (int i = 0; i <= segments; ++i) {
    const float a = 2.0f * kPi * float(i) / float(segments);
    const Vector3 n(std::cos(a), 0, std::sin(a));
    bottom.push_back(b.AddVertex(n * 0.5f, n, {float(i) / segments, 1}));
    top.push_back(b.AddVertex(n * 0.5f + Vector3(0, 1, 0), n, {float(i) / segments, 0}));
  }
  for (int i = 0; i < segments; ++i) {
    const float a = 2.0f * kPi * (float(i) + 0.5f) / float(segments);
    const Vector3 out(std::cos(a), 0, std::sin(a));
    b.AddTriangle(bottom[i], top[i], top[i + 1], 0, out);
    b.AddTriangle(bottom[i], top[i + 1], bottom[i + 1], 0, out);
  }
  for (int cap = 0; cap < 2; ++cap) {
    const float y = float(cap);
    const Vector3 n(0, cap ? 1.0f : -1.0f, 0);
    const std::uint32_t centre = b.AddVertex({0, y, 0}, n, {0.5f, 0.5f});
    std::vector<std::uint32_t> rim;
    for (int i = 0; i <= segments; ++i) {
      const float a = 2.0f * kPi * float(i) / float(segments);
      rim.push_back(b.AddVertex({0.5f * std::cos(a), y, 0.5f * std::sin(a)}, n,
                                {0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)}));
    }
    for (int i = 0; i < segments; ++i) b.AddTriangle(centre, rim[i], rim[i + 1], 0, n);
  }
  return SingleMesh("Column", b.Build("ColumnMesh", {MakeMaterial(0.9f, 0.88f, 0.8f, 8)}));
}

// A unit sphere (radius 1) of latitude and longitude bands.
xfile::Scene Sphere() {
  MeshBuilder b;
  const int rings = 16, segments = 32;
  std::vector<std::uint32_t> v;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      const float th = kPi * float(r) / rings, ph = 2.0f * kPi * float(s) / segments;
      const Vector3 n(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
      v.push_back(b.AddVertex(n, n, {float(s) / segments, float(r) / rings}));
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const std::uint32_t a = v[r * (segments + 1) + s], c = v[(r + 1) * (segments + 1) + s];
      const float th = kPi * (float(r) + 0.5f) / rings, ph = 2.0f * kPi * (float(s) + 0.5f) / segments;
      const Vector3 out(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
      if (r > 0) b.AddTriangle(a, a + 1, c + 1, 0, out);
      if (r < rings - 1) b.AddTriangle(a, c + 1, c, 0, out);
    }
  return SingleMesh("Sphere", b.Build("SphereMesh", {MakeMaterial(1, 1, 1, 24)}));
}

// The energy bolt: a flat bar over x, y in -1..1 that SegmentTransform stretches
// between a ship and its bolt.
xfile::Scene Bolt() {
  MeshBuilder b;
  b.AddBox({-1, -1, -0.1f}, {1, 1, 0.1f}, 0);
  // The texture names are material files: the G-buffer draws with their images.
  xfile::Material glow = MakeMaterial(0.4f, 0.8f, 1.0f, 0, "materials/bolt.xml");
  glow.emissive = {0.4f, 0.8f, 1.0f, 1.0f};
  return SingleMesh("Bolt", b.Build("BoltMesh", {glow}));
}

// The ship: hull, nose, wings, fin and engine; nose along +x, top towards -z.
xfile::Scene Ship() {
  MeshBuilder b;
  b.AddBox({-0.6f, -0.15f, -0.12f}, {0.4f, 0.15f, 0.12f}, 0);   // hull
  b.AddBox({-0.4f, -0.6f, -0.03f}, {0.1f, 0.6f, 0.03f}, 0);     // wings
  b.AddBox({-0.6f, -0.03f, -0.4f}, {-0.35f, 0.03f, -0.12f}, 1); // fin, on top
  b.AddBox({-0.7f, -0.1f, -0.08f}, {-0.6f, 0.1f, 0.08f}, 2);    // engine
  b.AddBox({-0.1f, -0.08f, -0.2f}, {0.25f, 0.08f, -0.12f}, 3);  // cockpit
  // Nose: a pyramid from the hull's front face to a point.
  const Vector3 apex(0.9f, 0, 0);
  const Vector3 c[4] = {{0.4f, -0.15f, -0.12f}, {0.4f, 0.15f, -0.12f}, {0.4f, 0.15f, 0.12f}, {0.4f, -0.15f, 0.12f}};
  for (int i = 0; i < 4; ++i) b.AddFlatTriangle(c[i], c[(i + 1) % 4], apex, 0);
  // The texture names are material files: the G-buffer draws with their images.
  const std::string hull = "materials/ship.xml";
  xfile::Material engine = MakeMaterial(1.0f, 0.5f, 0.1f, 0, "materials/bolt.xml");
  engine.emissive = {1.0f, 0.5f, 0.1f, 1.0f};
  return SingleMesh("Ship", b.Build("ShipMesh", {MakeMaterial(0.7f, 0.72f, 0.78f, 40, hull), MakeMaterial(0.8f, 0.2f, 0.15f, 20, hull),
                                                 engine, MakeMaterial(0.1f, 0.15f, 0.3f, 80, hull)}));
}

// A rotation key in the files' convention: the conjugate of the rotation's quaternion.
xfile::QuaternionKey RotationKey(std::uint32_t t, const Vector3& axis, float degrees) {
  const float h = degrees * kPi / 360.0f;
  const Vector3 a = axis / math::Vec3Length(axis);
  return {t, {-a.x * std::sin(h), -a.y * std::sin(h), -a.z * std::sin(h), std::cos(h)}};
}

// Keys of one frame over the four ticks 0, 15, 30, 45 (the loop closes at 60).
xfile::Animation Swing(const std::string& frame, const Vector3& bind, const Vector3& axis, const float degrees[4],
                       const float lift[4]) {
  xfile::Animation a;
  a.frameName = frame;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t t = std::uint32_t(k) * 15;
    a.scaleKeys.push_back({t, {1, 1, 1}});
    a.rotationKeys.push_back(RotationKey(t, axis, degrees[k]));
    a.translationKeys.push_back({t, bind + Vector3(0, lift[k], 0)});
  }
  return a;
}

// The skinned figure: seven bones, one skinned mesh of boxes whose joints blend
// two bones, and two animation sets ("Walk", "Idle") at 30 ticks per second.
xfile::Scene Figure() {
  struct Joint {
    const char* name;
    int parent;
    Vector3 local;
  };
  const Joint joints[] = {
      {"Hips", -1, {0, 1.0f, 0}},     {"Spine", 0, {0, 0.15f, 0}},  {"Head", 1, {0, 0.65f, 0}},
      {"ArmL", 1, {-0.3f, 0.55f, 0}}, {"ArmR", 1, {0.3f, 0.55f, 0}}, {"LegL", 0, {-0.12f, -0.05f, 0}},
      {"LegR", 0, {0.12f, -0.05f, 0}},
  };
  xfile::Scene s;
  s.ticksPerSecond = 30;
  s.frames.push_back({"Figure", math::Matrix(), -1, {}, {0}});
  s.rootFrames = {0};
  std::vector<Vector3> world;
  MeshBuilder b;
  for (const Joint& j : joints) {
    const int parentFrame = j.parent < 0 ? 0 : j.parent + 1;
    const int index = static_cast<int>(s.frames.size());
    s.frames.push_back({j.name, math::MatrixTranslation(j.local.x, j.local.y, j.local.z), parentFrame, {}, {}});
    s.frames[std::size_t(parentFrame)].children.push_back(index);
    world.push_back((j.parent < 0 ? Vector3() : world[std::size_t(j.parent)]) + j.local);
    b.AddBone(j.name, world.back());
  }
  // A part follows its bone; its end nearest the parent joint blends half and half.
  auto part = [&](int bone, int parent, float blendAboveY, float blendBelowY) {
    return [=](const Vector3& p) {
      const bool blend = parent >= 0 && (p.y >= blendAboveY || p.y <= blendBelowY);
      return blend ? Weights{bone, 0.5f, parent, 0.5f} : Weights{bone, 1.0f, -1, 0.0f};
    };
  };
  const float none = 1e9f;
  b.AddBox({-0.18f, 0.9f, -0.1f}, {0.18f, 1.1f, 0.1f}, 1, 1, part(0, -1, none, -none));             // pelvis
  b.AddBox({-0.22f, 1.1f, -0.12f}, {0.22f, 1.72f, 0.12f}, 0, 3, part(1, 0, none, 1.1f));           // torso
  b.AddBox({-0.14f, 1.78f, -0.14f}, {0.14f, 2.08f, 0.14f}, 2, 1, part(2, -1, none, -none));        // head
  b.AddBox({-0.37f, 1.05f, -0.06f}, {-0.23f, 1.72f, 0.06f}, 0, 4, part(3, 1, 1.72f, -none));       // left arm
  b.AddBox({0.23f, 1.05f, -0.06f}, {0.37f, 1.72f, 0.06f}, 0, 4, part(4, 1, 1.72f, -none));         // right arm
  b.AddBox({-0.19f, 0.0f, -0.07f}, {-0.05f, 0.95f, 0.07f}, 1, 4, part(5, 0, 0.95f, -none));        // left leg
  b.AddBox({0.05f, 0.0f, -0.07f}, {0.19f, 0.95f, 0.07f}, 1, 4, part(6, 0, 0.95f, -none));          // right leg
  s.meshes.push_back(b.Build("FigureBody", {MakeMaterial(0.75f, 0.75f, 0.8f, 30), MakeMaterial(0.25f, 0.3f, 0.4f, 10),
                                            MakeMaterial(0.9f, 0.7f, 0.2f, 60)}));

  const float flat[4] = {0, 0, 0, 0};
  const float bob[4] = {0, 0.03f, 0, 0.03f};
  const float swingA[4] = {25, 0, -25, 0}, swingB[4] = {-25, 0, 25, 0};
  const float armA[4] = {-20, 0, 20, 0}, armB[4] = {20, 0, -20, 0};
  const float twist[4] = {5, 0, -5, 0};
  xfile::AnimationSet walk{"Walk", {}};
  walk.animations.push_back(Swing("Hips", joints[0].local, {0, 1, 0}, flat, bob));
  walk.animations.push_back(Swing("Spine", joints[1].local, {0, 1, 0}, twist, flat));
  walk.animations.push_back(Swing("ArmL", joints[3].local, {1, 0, 0}, armA, flat));
  walk.animations.push_back(Swing("ArmR", joints[4].local, {1, 0, 0}, armB, flat));
  walk.animations.push_back(Swing("LegL", joints[5].local, {1, 0, 0}, swingA, flat));
  walk.animations.push_back(Swing("LegR", joints[6].local, {1, 0, 0}, swingB, flat));
  const float breathe[4] = {0, 0.01f, 0.02f, 0.01f};
  const float nod[4] = {0, 4, 0, -4};
  xfile::AnimationSet idle{"Idle", {}};
  idle.animations.push_back(Swing("Spine", joints[1].local, {0, 1, 0}, flat, breathe));
  idle.animations.push_back(Swing("Head", joints[2].local, {1, 0, 0}, nod, flat));
  s.animationSets = {walk, idle};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshgen <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* file;
    xfile::Scene (*make)();
  } outputs[] = {
      {"plane.x", Plane}, {"figure.x", Figure}, {"ship.x", Ship},     {"bolt.x", Bolt},
      {"box.x", Box},     {"cannon.x", Cannon}, {"column.x", Column}, {"sphere.x", Sphere},
  };
  int failures = 0;
  for (const auto& o : outputs) {
    const std::string path = dir + "/" + o.file;
    if (!xfile::SaveXFile(o.make(), path)) {
      std::fprintf(stderr, "meshgen: cannot write %s\n", path.c_str());
      ++failures;
    } else {
      std::printf("wrote %s\n", path.c_str());
    }
  }
  return failures ? 1 : 0;
}
