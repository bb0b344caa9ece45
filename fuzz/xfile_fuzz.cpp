// Fuzz target: the .x reader must answer every input with a scene or an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/xfile/x_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const xfile::ReadResult r = xfile::ReadXFile(std::span<const std::uint8_t>(data, size), "fuzz.x");
  if (r.ok()) {
    // Whatever was read must be self-consistent, since the render core indexes by it.
    for (const xfile::Mesh& m : r.scene.meshes) {
      if (m.vertexData.size() != std::size_t(m.vertexCount) * m.vertexStride) std::abort();
      if (m.adjacency.size() != std::size_t(m.FaceCount()) * 3) std::abort();
      for (std::size_t i = 0; i < std::size_t(m.FaceCount()) * 3; ++i)
        if (m.Index(i) >= m.vertexCount) std::abort();
      for (std::uint32_t a : m.attributes)
        if (!m.materials.empty() && a >= m.materials.size()) std::abort();
      for (const xfile::SkinBone& b : m.bones)
        for (std::uint32_t v : b.vertices)
          if (v >= m.vertexCount) std::abort();
    }
    for (const xfile::Frame& f : r.scene.frames)
      for (int mesh : f.meshes)
        if (mesh < 0 || std::size_t(mesh) >= r.scene.meshes.size()) std::abort();
  } else if (r.error.empty()) {
    std::abort();
  }
  return 0;
}
