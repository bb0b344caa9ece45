// render/mesh_prepare: declaration extension, clone, normals, tangent frames, bounds.
#include "render/mesh_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using xfile::DeclType;
using xfile::DeclUsage;
using xfile::VertexElement;

namespace {

// Works on interleaved vertex data through its declaration: measures a layout, appends the inputs
// it lacks, copies a mesh into the new layout, then fills in normals and tangent frames and
// measures bounds. CloneMesh leaves elements without a source at zero, and ComputeNormals and
// ComputeTangentFrame overwrite theirs in place. Normals must be in the vertices before the
// tangent frame is computed, because it reads them back. Lookups want an exact match in stream 0
// and return a pointer into the declaration, valid only while that vector is unchanged.
const VertexElement* Find(const std::vector<VertexElement>& elements, DeclUsage usage, uint8_t index, DeclType type) {
  for (const VertexElement& e : elements)
    if (e.stream == 0 && e.usage == usage && e.usageIndex == index && e.type == type) return &e;
  return nullptr;
}

// Vertex 2 with stride 32 and offset 12 is read at byte 76. The index is not checked here, so
// callers compare it with vertexCount first.
math::Vector3 Read3(const xfile::Mesh& m, const VertexElement& e, uint32_t v) {
  math::Vector3 r;
  std::memcpy(&r, &m.vertexData[static_cast<size_t>(v) * m.vertexStride + e.offset], sizeof r);
  return r;
}

math::Vector2 Read2(const xfile::Mesh& m, const VertexElement& e, uint32_t v) {
  math::Vector2 r;
  std::memcpy(&r, &m.vertexData[static_cast<size_t>(v) * m.vertexStride + e.offset], sizeof r);
  return r;
}

void Write3(xfile::Mesh& m, const VertexElement& e, uint32_t v, const math::Vector3& value) {
  std::memcpy(&m.vertexData[static_cast<size_t>(v) * m.vertexStride + e.offset], &value, sizeof value);
}

// Angle between two edges of a triangle corner (0 for a degenerate corner).
float CornerAngle(const math::Vector3& a, const math::Vector3& b) {
  const float la = math::Vec3Length(a), lb = math::Vec3Length(b);
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  // Rounding can push the quotient slightly past 1, where acos would return NaN and spoil the
  // whole sum of the vertex.
  const float c = std::clamp(math::Vec3Dot(a, b) / (la * lb), -1.0f, 1.0f);
  return std::acos(c);
}

// Any unit vector perpendicular to n.
math::Vector3 Perpendicular(const math::Vector3& n) {
  // The axis must not be nearly parallel to n, or the cross product shrinks towards zero; (1, 0,
  // 0) is therefore crossed with y and gives (0, 0, 1).
  const math::Vector3 axis = std::fabs(n.x) < 0.9f ? math::Vector3(1, 0, 0) : math::Vector3(0, 1, 0);
  return math::Vec3Normalize(math::Vec3Cross(n, axis));
}

}  // namespace

DeclarationInputs FindDeclarationInputs(const std::vector<VertexElement>& elements) {
  DeclarationInputs in;
  for (const VertexElement& e : elements) {
    if (e.usage == DeclUsage::Normal) in.normal = true;
    if (e.usage == DeclUsage::TexCoord) in.texCoord = true;
    if (e.usage == DeclUsage::Tangent) in.tangent = true;
    if (e.usage == DeclUsage::Binormal) in.binormal = true;
  }
  return in;
}

uint32_t DeclarationStride(const std::vector<VertexElement>& elements) {
  uint32_t end = 0;
  // The furthest end counts, not the sum of the sizes, so gaps and element order do not matter.
  for (const VertexElement& e : elements)
    if (e.stream == 0) end = std::max<uint32_t>(end, e.offset + static_cast<uint32_t>(xfile::DeclTypeSize(e.type)));
  return end;
}

std::vector<VertexElement> ExtendDeclaration(const std::vector<VertexElement>& elements) {
  const DeclarationInputs in = FindDeclarationInputs(elements);
  std::vector<VertexElement> out = elements;
  // A declaration with just a Float3 position at 0 gets its texture coordinate at 12, normal at
  // 20, tangent at 32 and binormal at 44, for a new stride of 56.
  uint32_t offset = DeclarationStride(elements);
  auto add = [&](DeclUsage usage, DeclType type) {
    VertexElement e;
    e.stream = 0;
    e.offset = static_cast<uint16_t>(offset);
    e.type = type;
    e.usage = usage;
    e.usageIndex = 0;
    out.push_back(e);
    offset += static_cast<uint32_t>(xfile::DeclTypeSize(type));
  };
  if (!in.texCoord) add(DeclUsage::TexCoord, DeclType::Float2);
  if (!in.normal) add(DeclUsage::Normal, DeclType::Float3);
  if (!in.tangent) add(DeclUsage::Tangent, DeclType::Float3);
  if (!in.binormal) add(DeclUsage::Binormal, DeclType::Float3);
  return out;
}

xfile::Mesh CloneMesh(const xfile::Mesh& mesh, const std::vector<VertexElement>& declaration) {
  xfile::Mesh out;
  out.name = mesh.name;
  out.declaration = declaration;
  out.vertexStride = DeclarationStride(declaration);
  out.vertexCount = mesh.vertexCount;
  out.vertexData.assign(static_cast<size_t>(out.vertexCount) * out.vertexStride, 0);
  // Pairs of (source offset, destination offset, size) copied for every vertex.
  struct Copy {
    uint32_t from, to, size;
  };
  std::vector<Copy> copies;
  for (const VertexElement& d : declaration) {
    if (d.stream != 0) continue;
    if (const VertexElement* s = Find(mesh.declaration, d.usage, d.usageIndex, d.type))
      copies.push_back({s->offset, d.offset, static_cast<uint32_t>(xfile::DeclTypeSize(d.type))});
  }
  for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
    const uint8_t* src = &mesh.vertexData[static_cast<size_t>(v) * mesh.vertexStride];
    uint8_t* dst = &out.vertexData[static_cast<size_t>(v) * out.vertexStride];
    // An element that would run past the end of a source vertex stays zero instead of picking up
    // bytes of the next one.
    for (const Copy& c : copies)
      if (c.from + c.size <= mesh.vertexStride) std::memcpy(dst + c.to, src + c.from, c.size);
  }
  out.indexFormat = mesh.indexFormat;
  out.indexData = mesh.indexData;
  out.attributes = mesh.attributes;
  out.adjacency = mesh.adjacency;
  out.pointReps = mesh.pointReps;
  out.materials = mesh.materials;
  out.bones = mesh.bones;
  out.maxSkinWeightsPerVertex = mesh.maxSkinWeightsPerVertex;
  out.maxSkinWeightsPerFace = mesh.maxSkinWeightsPerFace;
  return out;
}

void ComputeNormals(xfile::Mesh& mesh) {
  const VertexElement* pos = Find(mesh.declaration, DeclUsage::Position, 0, DeclType::Float3);
  const VertexElement* nrm = Find(mesh.declaration, DeclUsage::Normal, 0, DeclType::Float3);
  if (!pos || !nrm) return;
  const uint32_t n = mesh.vertexCount;
  // Vertices that are copies of one file vertex accumulate into the same point.
  auto point = [&](uint32_t v) { return v < mesh.pointReps.size() && mesh.pointReps[v] < n ? mesh.pointReps[v] : v; };
  std::vector<math::Vector3> sum(n);
  for (uint32_t f = 0; f < mesh.FaceCount(); ++f) {
    const uint32_t i[3] = {mesh.Index(f * 3u), mesh.Index(f * 3u + 1), mesh.Index(f * 3u + 2)};
    if (i[0] >= n || i[1] >= n || i[2] >= n) continue;
    const math::Vector3 p[3] = {Read3(mesh, *pos, i[0]), Read3(mesh, *pos, i[1]), Read3(mesh, *pos, i[2])};
    // Clockwise triangles face the viewer of a left-handed space.
    const math::Vector3 face = math::Vec3Normalize(math::Vec3Cross(p[1] - p[0], p[2] - p[0]));
    for (int c = 0; c < 3; ++c) {
      // Weighting by angle makes the result independent of how a flat face is cut: a square corner
      // adds 90 degrees in one triangle or 45 + 45 in two.
      const float angle = CornerAngle(p[(c + 1) % 3] - p[c], p[(c + 2) % 3] - p[c]);
      sum[point(i[c])] += face * angle;
    }
  }
  for (uint32_t v = 0; v < n; ++v) Write3(mesh, *nrm, v, math::Vec3Normalize(sum[point(v)]));
}

bool ComputeTangentFrame(xfile::Mesh& mesh, const TangentFrameOptions& options) {
  const VertexElement* pos = Find(mesh.declaration, DeclUsage::Position, 0, DeclType::Float3);
  const VertexElement* nrm = Find(mesh.declaration, DeclUsage::Normal, 0, DeclType::Float3);
  const VertexElement* tex = Find(mesh.declaration, DeclUsage::TexCoord, 0, DeclType::Float2);
  const VertexElement* tan = Find(mesh.declaration, DeclUsage::Tangent, 0, DeclType::Float3);
  const VertexElement* bin = Find(mesh.declaration, DeclUsage::Binormal, 0, DeclType::Float3);
  if (!pos || !nrm || !tex || !tan || !bin || mesh.FaceCount() == 0) return false;
  const uint32_t n = mesh.vertexCount;
  // Kept per vertex, not merged through pointReps as the normals are, so copies with different
  // texture coordinates keep separate tangents.
  std::vector<math::Vector3> su(n), sv(n);
  std::vector<float> weight(n, 0.0f);
  for (uint32_t f = 0; f < mesh.FaceCount(); ++f) {
    const uint32_t i[3] = {mesh.Index(f * 3u), mesh.Index(f * 3u + 1), mesh.Index(f * 3u + 2)};
    // Vertices are written only after this loop, so a bad index leaves the mesh unmodified;
    // ComputeNormals skips such a triangle instead.
    if (i[0] >= n || i[1] >= n || i[2] >= n) return false;
    const math::Vector3 p0 = Read3(mesh, *pos, i[0]), p1 = Read3(mesh, *pos, i[1]), p2 = Read3(mesh, *pos, i[2]);
    math::Vector2 t0 = Read2(mesh, *tex, i[0]), t1 = Read2(mesh, *tex, i[1]), t2 = Read2(mesh, *tex, i[2]);
    float du1 = t1.x - t0.x, du2 = t2.x - t0.x;
    if (options.wrapU) {
      // Across the seam the short way round is the real distance. A span of a whole turn
      // or more is taken as it stands: a face mapped 0..1 would otherwise lose its u.
      auto wrap = [](float du) { return std::fabs(du) > 0.5f && std::fabs(du) < 1.0f ? du - std::round(du) : du; };
      // A step from u = 0.95 to 0.05 is -0.9 and becomes 0.1. Differences in v are never wrapped.
      du1 = wrap(du1);
      du2 = wrap(du2);
    }
    const float dv1 = t1.y - t0.y, dv2 = t2.y - t0.y;
    const math::Vector3 e1 = p1 - p0, e2 = p2 - p0;
    // Solves e1 = du1 * u + dv1 * v and e2 = du2 * u + dv2 * v for the directions in which the
    // texture coordinates grow.
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) < 1e-12f) continue;  // no texture mapping on this triangle
    // The partials are normalized afterwards, so what r contributes is its sign: a mirrored
    // mapping has a negative determinant, and without r both directions would be reversed.
    const float r = 1.0f / det;
    // Unit partials per triangle, weighted by the corner angle like the normals.
    const math::Vector3 u = math::Vec3Normalize((e1 * dv2 - e2 * dv1) * r);
    const math::Vector3 v = math::Vec3Normalize((e2 * du1 - e1 * du2) * r);
    const math::Vector3 p[3] = {p0, p1, p2};
    for (int c = 0; c < 3; ++c) {
      const float angle = CornerAngle(p[(c + 1) % 3] - p[c], p[(c + 2) % 3] - p[c]);
      su[i[c]] += u * angle;
      sv[i[c]] += v * angle;
      weight[i[c]] += angle;
    }
  }
  for (uint32_t v = 0; v < n; ++v) {
    const math::Vector3 normal = math::Vec3Normalize(Read3(mesh, *nrm, v));
    math::Vector3 u = su[v], w = sv[v];
    // Partials that cancel out (relative to what was summed) give no direction.
    const float limit = options.singularPointThreshold * weight[v];
    // The threshold applies to what is left in the surface plane. With corner angles adding up to
    // 3.14 and a threshold of 0.25, a length below about 0.785 counts as singular.
    u = u - normal * math::Vec3Dot(normal, u);
    if (weight[v] <= 0.0f || math::Vec3Length(u) < limit || math::Vec3Length(u) <= 0.0f) {
      // A usable v partial still fixes the tangent. The order w x normal agrees with normal x u
      // below, so both replacements give the same handedness.
      u = math::Vec3Length(w) > limit && weight[v] > 0.0f ? math::Vec3Cross(w, normal) : Perpendicular(normal);
      u = u - normal * math::Vec3Dot(normal, u);
    }
    u = math::Vec3Normalize(u);
    // Needs u at unit length already. Projecting, rather than always taking a cross product,
    // preserves the handedness of mirrored texture mappings.
    w = w - normal * math::Vec3Dot(normal, w) - u * math::Vec3Dot(u, w);
    if (weight[v] <= 0.0f || math::Vec3Length(w) < limit || math::Vec3Length(w) <= 0.0f) w = math::Vec3Cross(normal, u);
    w = math::Vec3Normalize(w);
    Write3(mesh, *tan, v, u);
    Write3(mesh, *bin, v, w);
  }
  return true;
}

// Measured from the origin: points at (9, 0, 0) and (11, 0, 0) give 11 here, while BoundingSphere
// gives centre (10, 0, 0) and radius 1. Positions come from the first 12 bytes of each vertex,
// without consulting the declaration.
float BoundingRadius(const xfile::Mesh& mesh) {
  float best = 0.0f;
  if (mesh.vertexStride < 12) return 0.0f;
  for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
    float p[3];
    std::memcpy(p, &mesh.vertexData[static_cast<size_t>(v) * mesh.vertexStride], sizeof p);
    best = std::max(best, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }
  return std::sqrt(best);
}

void BoundingSphere(const xfile::Mesh& mesh, math::Vector3* centre, float* radius) {
  math::Vector3 c;
  *radius = 0.0f;
  if (mesh.vertexCount == 0 || mesh.vertexStride < 12) {
    *centre = c;
    return;
  }
  // Double sums keep small contributions in large meshes. Every vertex counts, copies included, so
  // dense areas pull the centre: x = 0, 0 and 6 give centre 2 and radius 4.
  double sx = 0, sy = 0, sz = 0;
  for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
    const math::Vector3 p = mesh.Position(v);
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  c = {static_cast<float>(sx / mesh.vertexCount), static_cast<float>(sy / mesh.vertexCount),
       static_cast<float>(sz / mesh.vertexCount)};
  float r = 0.0f;
  for (uint32_t v = 0; v < mesh.vertexCount; ++v) r = std::max(r, math::Vec3Length(mesh.Position(v) - c));
  *centre = c;
  *radius = r;
}
