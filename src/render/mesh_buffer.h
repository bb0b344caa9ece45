// render/mesh_buffer: one drawable mesh: its CPU data and the GPU buffers made from it.
//
// The CPU copy (an xfile::Mesh: declaration, interleaved vertices, triangles, one subset id
// per triangle, adjacency) is what loading, cloning, normals, tangent frames and skinning
// work on; Upload makes the vertex buffer, the declaration and an index buffer whose
// triangles are grouped by subset, so DrawSubset is one indexed draw per subset.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/xfile/x_model.h"

struct MeshBuffer {
  // The mesh as the CPU sees it. Changing vertexData needs UploadVertices to reach the GPU.
  xfile::Mesh data;
  // Rewritten often (hierarchy meshes, skinned copies) rather than loaded once.
  bool dynamic = false;

  // The device the buffers live on (null before Upload).
  gfx::Device* device = nullptr;
  gfx::VertexBufferHandle vertexBuffer;
  gfx::IndexBufferHandle indexBuffer;
  gfx::VertexDeclHandle declaration;

  // Triangles of one subset in the GPU index buffer.
  struct Range {
    uint32_t startFace = 0;
    uint32_t faceCount = 0;
    uint32_t minVertex = 0;
    uint32_t vertexCount = 0;
  };
  // Indexed by subset id (ids without triangles have an empty range).
  std::vector<Range> subsets;

  MeshBuffer() = default;
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;
  // Frees the GPU objects.
  ~MeshBuffer();

  // Creates the GPU objects on `device` from data. False (nothing kept) when one fails.
  bool Upload(gfx::Device* device);
  // Copies data.vertexData into the vertex buffer again.
  bool UploadVertices();
  // Draws the triangles of subset `subset` with the mesh's declaration (nothing for an
  // empty or unknown subset).
  void DrawSubset(uint32_t subset) const;
  // Number of subsets (the highest subset id + 1).
  uint32_t SubsetCount() const { return static_cast<uint32_t>(subsets.size()); }
  // Frees the GPU objects (the CPU data stays).
  void Release();
};

// The gfx form of a declaration read from a file.
std::vector<gfx::VertexElement> ToDeviceDeclaration(const std::vector<xfile::VertexElement>& elements);
