// render/text_mesh: extruded text.
#include "render/text_mesh.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "platform/os/debug.h"
#include "platform/text/outline_tessellator.h"
#include "platform/text/utf8.h"
#include "render/renderer.h"
#include "render/text.h"

namespace {

// Builds a solid mesh from the outlines of a string. BuildTextMesh opens a sized face, reads and
// tessellates the outlines, makes two caps and one wall quad per boundary edge, then packs the
// buffers and derives adjacency from shared positions. Every step that can fail comes before *out
// is written, so a failure leaves the mesh as it was. CreateTextMesh builds into a fresh buffer,
// uploads it and hands it over only when both succeeded.
struct TextVertex {
  math::Vector3 position;
  math::Vector3 normal;
  math::Vector2 uv;
  math::Vector3 tangent;
  math::Vector3 binormal;
};
// The vertices are copied as raw bytes and the declaration names fixed offsets (0, 12, 24, 32,
// 44), so padding in the struct would shift what the shaders read.
static_assert(sizeof(TextVertex) == 56);

std::vector<xfile::VertexElement> TextDeclaration() {
  using xfile::DeclType;
  using xfile::DeclUsage;
  return {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
          {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
          {0, 24, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
          {0, 32, DeclType::Float3, 0, DeclUsage::Tangent, 0},
          {0, 44, DeclType::Float3, 0, DeclUsage::Binormal, 0}};
}

// Walls are shaded smoothly across outline corners flatter than this.
const float kSmoothCos = std::cos(35.0f * 3.14159265f / 180.0f);

// Removes from t its part along n, which must have unit length, and rescales the rest. At a
// smoothed corner the normal leans away from its edge, so the bare edge direction would not be
// perpendicular to it.
math::Vector3 Orthogonal(math::Vector3 t, const math::Vector3& n) {
  t = t - n * math::Vec3Dot(n, t);
  return math::Vec3Normalize(t);
}

}  // namespace

bool BuildTextMesh(const std::string& str, int size, const char* face, bool bold, bool italic, xfile::Mesh* out,
                   std::string* error) {
  // The pixel height a screen font of this point size has at 96 dots per inch.
  int64_t pixelHeight = (static_cast<int64_t>(size) * 96 + (size >= 0 ? 36 : -36)) / 72;
  // The division rounds to nearest: 12 points give 16 pixels and 10 give 13. Zero and negative
  // sizes end up at 1.
  if (pixelHeight <= 0) pixelHeight = 1;
  std::unique_ptr<text::FontFace> ft =
      OpenFontFace(face ? face : "", bold ? 700 : 400, italic, kDefaultFontFace, nullptr, error);
  // The minus sign asks for an em height instead of a cell height; the cap at 4096 also keeps the
  // cast to int in range.
  if (!ft || !ft->SetHeight(-static_cast<int>(std::min<int64_t>(pixelHeight, 4096)), error)) return false;

  text::Outline outline;
  double advance = 0.0;
  if (!ft->TextOutline(text::DecodeUtf8(str), kTextMeshDeviation, &outline, &advance)) {
    *error = "the outlines of \"" + str + "\" could not be read";
    return false;
  }
  text::Tessellation tess;
  if (!text::TessellateOutline(outline, &tess, error)) return false;
  if (tess.triangles.empty()) {
    *error = "\"" + str + "\" has no shape to extrude";
    return false;
  }

  std::vector<TextVertex> v;
  std::vector<uint32_t> tri;
  const float d = kTextMeshDepth;
  // Front (z = -d, facing -z) and back (z = 0, facing +z) share the tessellation; the
  // tessellator's triangles are counter-clockwise seen from +z, which is clockwise, and so
  // front-facing, for the back face; the front face takes them reversed.
  const uint32_t n = static_cast<uint32_t>(tess.vertices.size());
  // Front vertices take indices 0 to n - 1 and back vertices n to 2n - 1, so adding n to a front
  // index gives its twin.
  for (int side = 0; side < 2; ++side) {
    float z = side == 0 ? -d : 0.0f;
    math::Vector3 normal{0, 0, side == 0 ? -1.0f : 1.0f};
    for (const math::Vector2& p : tess.vertices)
      v.push_back({{p.x, p.y, z}, normal, {p.x, -p.y}, {1, 0, 0}, {0, -1, 0}});
  }
  for (size_t t = 0; t < tess.triangles.size(); t += 3) {
    uint32_t a = tess.triangles[t], b = tess.triangles[t + 1], c = tess.triangles[t + 2];
    tri.insert(tri.end(), {a, c, b});
    tri.insert(tri.end(), {n + a, n + b, n + c});
  }

  // Walls: one quad per boundary edge. Outer loops run counter-clockwise and holes
  // clockwise, so the outside of the solid is always on the right of the edge.
  for (const auto& loop : tess.boundaries) {
    const size_t m = loop.size();
    std::vector<math::Vector3> edgeNormal(m);
    for (size_t i = 0; i < m; ++i) {
      math::Vector2 a = tess.vertices[loop[i]], b = tess.vertices[loop[(i + 1) % m]];
      // The edge direction turned a quarter to the right: (0, 0) to (1, 0) gives (0, -1), which
      // points out of a counter-clockwise outline at its bottom edge.
      edgeNormal[i] = math::Vec3Normalize({b.y - a.y, a.x - b.x, 0.0f});
    }
    auto cornerNormal = [&](size_t before, size_t after, size_t own) {
      // The limit is about 0.819. Across a 30 degree bend (0.866) both edges get the same averaged
      // normal; at a right angle (0) each keeps its own, which leaves a crease.
      if (math::Vec3Dot(edgeNormal[before], edgeNormal[after]) > kSmoothCos)
        return math::Vec3Normalize(edgeNormal[before] + edgeNormal[after]);
      return edgeNormal[own];
    };
    float s = 0.0f;
    for (size_t i = 0; i < m; ++i) {
      size_t j = (i + 1) % m;
      math::Vector2 a = tess.vertices[loop[i]], b = tess.vertices[loop[j]];
      float len = math::Vec2Length(b - a);
      math::Vector3 dir = math::Vec3Normalize({b.x - a.x, b.y - a.y, 0.0f});
      // Adding m before subtracting 1 keeps the unsigned index from wrapping at i = 0. Each edge
      // has four vertices of its own, so where the loop closes, u can be the full length on one
      // side and 0 on the other.
      math::Vector3 na = cornerNormal((i + m - 1) % m, i, i), nb = cornerNormal(i, j, i);
      uint32_t base = static_cast<uint32_t>(v.size());
      v.push_back({{a.x, a.y, -d}, na, {s, 0.0f}, Orthogonal(dir, na), {0, 0, 1}});
      v.push_back({{b.x, b.y, -d}, nb, {s + len, 0.0f}, Orthogonal(dir, nb), {0, 0, 1}});
      v.push_back({{b.x, b.y, 0.0f}, nb, {s + len, 1.0f}, Orthogonal(dir, nb), {0, 0, 1}});
      v.push_back({{a.x, a.y, 0.0f}, na, {s, 1.0f}, Orthogonal(dir, na), {0, 0, 1}});
      tri.insert(tri.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      s += len;
    }
  }

  xfile::Mesh& mesh = *out;
  mesh = {};
  mesh.name = "text";
  mesh.declaration = TextDeclaration();
  mesh.vertexStride = sizeof(TextVertex);
  mesh.vertexCount = static_cast<uint32_t>(v.size());
  mesh.vertexData.resize(v.size() * sizeof(TextVertex));
  std::memcpy(mesh.vertexData.data(), v.data(), mesh.vertexData.size());
  const uint32_t faces = static_cast<uint32_t>(tri.size() / 3);
  // At 65535 vertices the highest index is 65534, which still fits 16 bits; one vertex more takes
  // the 32-bit branch.
  if (mesh.vertexCount <= 0xFFFF) {
    mesh.indexFormat = xfile::IndexFormat::Index16;
    mesh.indexData.resize(tri.size() * 2);
    for (size_t i = 0; i < tri.size(); ++i) {
      uint16_t x = static_cast<uint16_t>(tri[i]);
      std::memcpy(&mesh.indexData[i * 2], &x, 2);
    }
  } else {
    mesh.indexFormat = xfile::IndexFormat::Index32;
    mesh.indexData.resize(tri.size() * 4);
    std::memcpy(mesh.indexData.data(), tri.data(), mesh.indexData.size());
  }
  mesh.attributes.assign(faces, 0);

  // Copies of one position (cap and wall vertices) are one point; triangles that share an
  // edge between such points are neighbours.
  std::map<std::tuple<float, float, float>, uint32_t> firstAt;
  mesh.pointReps.resize(v.size());
  for (uint32_t i = 0; i < v.size(); ++i) {
    const math::Vector3& p = v[i].position;
    // try_emplace keeps the first index stored for a position. Exact float comparison is enough,
    // since caps and walls copy the same x and y and use the same two z values.
    mesh.pointReps[i] = firstAt.try_emplace({p.x, p.y, p.z}, i).first->second;
  }
  std::unordered_map<uint64_t, uint32_t> edgeFace;
  auto key = [&](uint32_t a, uint32_t b) {
    return (static_cast<uint64_t>(mesh.pointReps[a]) << 32) | mesh.pointReps[b];
  };
  for (uint32_t f = 0; f < faces; ++f)
    for (int k = 0; k < 3; ++k) edgeFace[key(tri[f * 3 + k], tri[f * 3 + (k + 1) % 3])] = f;
  mesh.adjacency.assign(static_cast<size_t>(faces) * 3, xfile::kNoNeighbour);
  for (uint32_t f = 0; f < faces; ++f)
    for (int k = 0; k < 3; ++k) {
      // Neighbours of equal winding run along their shared edge in opposite directions, so a face
      // with the edge 3 to 7 looks for 7 to 3. If several faces hold that directed edge, the last
      // one stored is found; without a match the slot keeps kNoNeighbour.
      auto it = edgeFace.find(key(tri[f * 3 + (k + 1) % 3], tri[f * 3 + k]));
      if (it != edgeFace.end()) mesh.adjacency[f * 3 + k] = it->second;
    }
  return true;
}

int CreateTextMesh(std::unique_ptr<MeshBuffer>* out, const std::string& str, int size, const char* face, bool bold,
                   bool italic) {
  if (!out || !renderer || !renderer->device) return gfx::kErrInvalidCall;
  auto mesh = std::make_unique<MeshBuffer>();
  std::string error;
  if (!BuildTextMesh(str, size, face, bold, italic, &mesh->data, &error)) {
    os::DebugPrintf("CreateTextMesh: %s\n", error.c_str());
    return gfx::kErrInvalidCall;
  }
  if (!mesh->Upload(renderer->device)) {
    os::DebugPrintf("CreateTextMesh: the mesh of \"%s\" could not be uploaded\n", str.c_str());
    return gfx::kErrOutOfVideoMemory;
  }
  *out = std::move(mesh);
  return gfx::kOk;
}
