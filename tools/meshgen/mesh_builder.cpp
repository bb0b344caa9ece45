// tools/meshgen/mesh_builder: assembles xfile::Mesh data from shapes.
#include "mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace meshgen {
namespace {

// A zero vector comes back unchanged, which avoids dividing by zero for degenerate triangles.
math::Vector3 Unit(const math::Vector3& v) {
  const float l = math::Vec3Length(v);
  return l > 0.0f ? v / l : v;
}

}  // namespace

// Appends without merging equal vertices, so corners that share a position can keep different
// normals and texture coordinates. The returned index is what AddTriangle expects.
std::uint32_t MeshBuilder::AddVertex(const math::Vector3& p, const math::Vector3& n, const math::Vector2& uv,
                                     const Weights& w) {
  vertices_.push_back({p, Unit(n), uv, w});
  return static_cast<std::uint32_t>(vertices_.size() - 1);
}

// The vertices must already be added, since their positions decide the winding. `outward` needs
// only the right side, not unit length.
void MeshBuilder::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t material,
                              const math::Vector3& outward) {
  const math::Vector3& pa = vertices_[a].p;
  // Clockwise seen from outside means the cross product of the edges points outward.
  const math::Vector3 n = math::Vec3Cross(vertices_[b].p - pa, vertices_[c].p - pa);
  // With corners (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1); for outward (0,0,-1) the
  // dot product is -1, so b and c swap. A dot product of 0 keeps the given order.
  if (math::Vec3Dot(n, outward) < 0.0f) std::swap(b, c);
  indices_.insert(indices_.end(), {a, b, c});
  // One material per triangle, so indices_ stays three times as long as attributes_.
  attributes_.push_back(material);
}

// The order of the points picks the visible side, as the normal comes from their cross product and
// AddTriangle then has nothing to swap. The three vertices are new for each triangle, so
// neighbours never share a normal and the shading stays flat.
void MeshBuilder::AddFlatTriangle(const math::Vector3& p0, const math::Vector3& p1, const math::Vector3& p2,
                                  std::uint32_t material, const WeightFn& weights) {
  const math::Vector3 n = Unit(math::Vec3Cross(p1 - p0, p2 - p0));
  auto w = [&](const math::Vector3& p) { return weights ? weights(p) : Weights{}; };
  const std::uint32_t a = AddVertex(p0, n, {0, 1}, w(p0));
  const std::uint32_t b = AddVertex(p1, n, {0.5f, 0}, w(p1));
  const std::uint32_t c = AddVertex(p2, n, {1, 1}, w(p2));
  AddTriangle(a, b, c, material, n);
}

// Lays a grid of (nu + 1) * (nv + 1) vertices over the parallelogram and splits each cell into two
// triangles: nu 1 and nv 2 give 6 vertices and 4 triangles. Both counts must be at least 1, as
// they are divisors below.
void MeshBuilder::AddFace(const math::Vector3& corner, const math::Vector3& edgeU, const math::Vector3& edgeV,
                          int nu, int nv, const math::Vector3& outward, std::uint32_t material,
                          const WeightFn& weights) {
  math::Vector3 n = Unit(math::Vec3Cross(edgeU, edgeV));
  // The edges may be given in either order; `outward` settles the side for the normal, and through
  // it for the winding.
  if (math::Vec3Dot(n, outward) < 0.0f) n = -n;
  // Taken before the vertices are added, so the indices below are right in a builder that already
  // holds other shapes.
  const std::uint32_t base = static_cast<std::uint32_t>(vertices_.size());
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const float u = float(i) / float(nu), v = float(j) / float(nv);
      const math::Vector3 p = corner + edgeU * u + edgeV * v;
      // Texture v runs against edgeV: 1 at the corner, 0 at the far edge. Weights are asked for at
      // each grid point, so more rows give a skinned face more places to bend.
      AddVertex(p, n, {u, 1.0f - v}, weights ? weights(p) : Weights{});
    }
  const std::uint32_t row = static_cast<std::uint32_t>(nu + 1);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // With base 0, nu 1 and j 1, row is 2 and a is 2: the cell has corners 2, 4, 5, 3 and gives
      // triangles 2-4-5 and 2-5-3.
      const std::uint32_t a = base + std::uint32_t(j) * row + std::uint32_t(i);
      AddTriangle(a, a + row, a + row + 1, material, n);
      AddTriangle(a, a + row + 1, a + 1, material, n);
    }
}

// `lo` must hold the smaller coordinate on each axis, because the outward directions are fixed.
// Faces share no vertices, which keeps the edges sharp: rows 1 gives 24 vertices and 12 triangles,
// rows 3 gives 40 and 28.
void MeshBuilder::AddBox(const math::Vector3& lo, const math::Vector3& hi, std::uint32_t material, int rows,
                         const WeightFn& weights) {
  const math::Vector3 d = hi - lo;
  const math::Vector3 ex(d.x, 0, 0), ey(0, d.y, 0), ez(0, 0, d.z);
  // Sides run bottom to top so that `rows` splits them along y.
  AddFace(lo, ex, ey, 1, rows, {0, 0, -1}, material, weights);                       // front (-z)
  // Starting at the other end with a negated edge makes u run left to right seen from outside, as
  // on the front.
  AddFace(lo + ez + ex, ex * -1.0f, ey, 1, rows, {0, 0, 1}, material, weights);      // back (+z)
  AddFace(lo + ez, ez * -1.0f, ey, 1, rows, {-1, 0, 0}, material, weights);          // left (-x)
  AddFace(lo + ex, ez, ey, 1, rows, {1, 0, 0}, material, weights);                   // right (+x)
  AddFace(lo + ey, ex, ez, 1, 1, {0, 1, 0}, material, weights);                      // top
  AddFace(lo + ez, ex, ez * -1.0f, 1, 1, {0, -1, 0}, material, weights);             // bottom
}

// The returned index is what boneA and boneB in a vertex's weights refer to; a negative one there
// means no bone.
int MeshBuilder::AddBone(const std::string& frame, const math::Vector3& bindPosition) {
  bones_.push_back({frame, bindPosition});
  return static_cast<int>(bones_.size() - 1);
}

// Copies the collected shapes into a mesh and leaves the builder as it is, so more can be added
// and built again.
xfile::Mesh MeshBuilder::Build(const std::string& name, const std::vector<xfile::Material>& materials) const {
  xfile::Mesh m;
  m.name = name;
  m.declaration = {
      {0, 0, xfile::DeclType::Float3, 0, xfile::DeclUsage::Position, 0},
      {0, 12, xfile::DeclType::Float3, 0, xfile::DeclUsage::Normal, 0},
      {0, 24, xfile::DeclType::Float2, 0, xfile::DeclUsage::TexCoord, 0},
  };
  // 12 bytes of position, 12 of normal and 8 of texture coordinates; it must match the offsets
  // above and the eight floats copied below.
  m.vertexStride = 32;
  m.vertexCount = static_cast<std::uint32_t>(vertices_.size());
  m.vertexData.resize(vertices_.size() * 32);
  for (std::size_t i = 0; i < vertices_.size(); ++i) {
    const Vertex& v = vertices_[i];
    const float f[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.uv.x, v.uv.y};
    std::memcpy(m.vertexData.data() + i * 32, f, 32);
  }
  // At most 65535 vertices means a highest index of 65534, so 0xFFFF never occurs as a 16-bit
  // index.
  if (m.vertexCount <= 0xFFFF) {
    m.indexFormat = xfile::IndexFormat::Index16;
    for (std::uint32_t i : indices_) {
      const std::uint16_t x = static_cast<std::uint16_t>(i);
      m.indexData.insert(m.indexData.end(), reinterpret_cast<const std::uint8_t*>(&x),
                         reinterpret_cast<const std::uint8_t*>(&x) + 2);
    }
  } else {
    m.indexFormat = xfile::IndexFormat::Index32;
    m.indexData.resize(indices_.size() * 4);
    std::memcpy(m.indexData.data(), indices_.data(), indices_.size() * 4);
  }
  m.attributes = attributes_;
  m.materials = materials;
  m.pointReps.resize(m.vertexCount);
  // Each vertex represents itself: none is marked as a duplicate of another.
  for (std::uint32_t i = 0; i < m.vertexCount; ++i) m.pointReps[i] = i;

  if (!bones_.empty()) {
    m.bones.resize(bones_.size());
    std::uint16_t perVertex = 0;
    for (std::size_t b = 0; b < bones_.size(); ++b) {
      m.bones[b].frameName = bones_[b].frame;
      // Mesh space to bone space at the bind pose: the bones' frames only translate there.
      m.bones[b].offset = math::MatrixTranslation(-bones_[b].bind.x, -bones_[b].bind.y, -bones_[b].bind.z);
    }
    // Turns weights stored per vertex into lists per bone. Bone indices must come from AddBone, as
    // they index m.bones directly, and weights are passed on without scaling their sum to 1.
    for (std::uint32_t i = 0; i < m.vertexCount; ++i) {
      const Weights& w = vertices_[i].w;
      std::uint16_t count = 0;
      if (w.boneA >= 0 && w.weightA > 0.0f) {
        m.bones[w.boneA].vertices.push_back(i), m.bones[w.boneA].weights.push_back(w.weightA), ++count;
      }
      if (w.boneB >= 0 && w.weightB > 0.0f) {
        m.bones[w.boneB].vertices.push_back(i), m.bones[w.boneB].weights.push_back(w.weightB), ++count;
      }
      perVertex = std::max(perVertex, count);
    }
    std::uint16_t perFace = 0;
    // Counts distinct bones over a triangle's three corners: corners using bones {0,1}, {1,2} and
    // {2} count as 3. The largest count of all triangles is kept.
    for (std::size_t t = 0; t < indices_.size(); t += 3) {
      std::set<int> used;
      for (int k = 0; k < 3; ++k) {
        const Weights& w = vertices_[indices_[t + k]].w;
        if (w.boneA >= 0 && w.weightA > 0.0f) used.insert(w.boneA);
        if (w.boneB >= 0 && w.weightB > 0.0f) used.insert(w.boneB);
      }
      perFace = std::max<std::uint16_t>(perFace, static_cast<std::uint16_t>(used.size()));
    }
    m.maxSkinWeightsPerVertex = perVertex;
    m.maxSkinWeightsPerFace = perFace;
  }
  return m;
}

xfile::Material MakeMaterial(float r, float g, float b, float power, const std::string& texture) {
  xfile::Material m;
  m.diffuse = {r, g, b, 1.0f};
  m.power = power;
  // A power of 0 or less turns the highlight off; any positive power gives the same grey 0.5.
  m.specular = {power > 0.0f ? 0.5f : 0.0f, power > 0.0f ? 0.5f : 0.0f, power > 0.0f ? 0.5f : 0.0f, 1.0f};
  m.emissive = {0, 0, 0, 1};
  m.textureFilename = texture;
  return m;
}

}  // namespace meshgen
