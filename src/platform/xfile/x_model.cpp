// platform/xfile/x_model: small helpers of the mesh model.
#include "platform/xfile/x_model.h"

#include <cstring>

namespace xfile {

// Reads typed values out of a mesh's raw byte buffers and resolves transforms along the frame
// hierarchy. A caller finds an element of the declaration first, then passes it with a vertex
// number to the float reader. Values are copied out with memcpy, so the byte vectors need no
// particular alignment. The mesh accessors check no bounds: index and vertex numbers must lie
// inside the buffers.
std::size_t DeclTypeSize(DeclType type) {
  switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::Color: return 4;
    case DeclType::UByte4: return 4;
    case DeclType::Short2: return 4;
    case DeclType::Short4: return 8;
    case DeclType::UByte4N: return 4;
    case DeclType::Short2N: return 4;
    case DeclType::Short4N: return 8;
    case DeclType::UShort2N: return 4;
    case DeclType::UShort4N: return 8;
    case DeclType::UDec3: return 4;
    case DeclType::Dec3N: return 4;
    case DeclType::Float16x2: return 4;
    case DeclType::Float16x4: return 8;
    case DeclType::Unused: return 0;
  }
  return 0;
}

// The width decides the byte position: index 5 sits at byte 10 in a 16-bit buffer and at byte 20
// in a 32-bit one.
std::uint32_t Mesh::Index(std::size_t i) const {
  if (indexFormat == IndexFormat::Index16) {
    std::uint16_t v;
    std::memcpy(&v, indexData.data() + i * 2, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, indexData.data() + i * 4, 4);
  return v;
}

const VertexElement* Mesh::FindElement(DeclUsage usage, std::uint8_t usageIndex) const {
  for (const VertexElement& e : declaration)
    if (e.usage == usage && e.usageIndex == usageIndex) return &e;
  return nullptr;
}

math::Vector4 Mesh::ReadFloats(const VertexElement& element, std::uint32_t v) const {
  float f[4] = {0, 0, 0, 0};
  // Stays 0 for packed types such as Color, so nothing is copied and the result is four zeros.
  std::size_t n = 0;
  switch (element.type) {
    case DeclType::Float1: n = 1; break;
    case DeclType::Float2: n = 2; break;
    case DeclType::Float3: n = 3; break;
    case DeclType::Float4: n = 4; break;
    default: break;
  }
  std::memcpy(f, vertexData.data() + std::size_t(v) * vertexStride + element.offset, n * 4);
  return {f[0], f[1], f[2], f[3]};
}

math::Vector3 Mesh::Position(std::uint32_t v) const {
  float f[3];
  std::memcpy(f, vertexData.data() + std::size_t(v) * vertexStride, 12);
  return {f[0], f[1], f[2]};
}

int Scene::FindFrame(std::string_view name) const {
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].name == name) return static_cast<int>(i);
  return -1;
}

// A frame number outside the list, -1 included, returns the starting matrix unchanged.
math::Matrix Scene::CombinedTransform(int frame) const {
  math::Matrix m;
  // The depth is bounded by the frame count, so a damaged parent chain cannot loop.
  for (std::size_t guard = 0; frame >= 0 && std::size_t(frame) < frames.size() && guard <= frames.size();
       ++guard) {
    // With row vectors the frame's own transform acts first, so each parent is multiplied on the
    // right.
    m = Multiply(m, frames[frame].transform);
    frame = frames[frame].parent;
  }
  return m;
}

math::Matrix Multiply(const math::Matrix& a, const math::Matrix& b) {
  math::Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

}  // namespace xfile
