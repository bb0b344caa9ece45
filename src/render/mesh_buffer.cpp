// render/mesh_buffer: CPU mesh data and its GPU buffers.
#include "render/mesh_buffer.h"

#include <algorithm>
#include <cstring>

// Turns a mesh held in main memory into device buffers and draws it one subset at a time. Upload
// sorts a copy of the triangles by subset, records where each group lies in subsets, then creates
// the declaration, vertex buffer and index buffer, with UploadVertices filling in the vertex
// bytes. DrawSubset relies on those ranges and buffers, so it draws nothing before an Upload.
// Release drops the device side and also runs at the start of Upload and on destruction.
std::vector<gfx::VertexElement> ToDeviceDeclaration(const std::vector<xfile::VertexElement>& elements) {
  std::vector<gfx::VertexElement> out;
  out.reserve(elements.size());
  for (const xfile::VertexElement& e : elements) {
    gfx::VertexElement g;
    g.stream = e.stream;
    g.offset = e.offset;
    g.type = static_cast<gfx::DeclType>(e.type);
    g.usage = static_cast<gfx::DeclUsage>(e.usage);
    g.usageIndex = e.usageIndex;
    out.push_back(g);
  }
  return out;
}

MeshBuffer::~MeshBuffer() { Release(); }

void MeshBuffer::Release() {
  // A null device means no GPU objects are held, which makes repeated calls harmless.
  if (!device) return;
  if (vertexBuffer) device->DestroyVertexBuffer(vertexBuffer);
  if (indexBuffer) device->DestroyIndexBuffer(indexBuffer);
  if (declaration) device->DestroyVertexDeclaration(declaration);
  vertexBuffer = {};
  indexBuffer = {};
  declaration = {};
  device = nullptr;
}

bool MeshBuffer::Upload(gfx::Device* dev) {
  Release();
  if (!dev) return false;
  device = dev;
  const uint32_t faces = data.FaceCount();
  // Group the triangles by subset (stable, so the file order stays inside a subset).
  uint32_t subsetCount = 0;
  // Ids may have gaps: ids 0 and 2 give three ranges, with range 1 left empty.
  for (uint32_t a : data.attributes) subsetCount = std::max(subsetCount, a + 1);
  subsets.assign(subsetCount, Range{});
  std::vector<uint32_t> order(faces);
  for (uint32_t f = 0; f < faces; ++f) order[f] = f;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return data.attributes[a] < data.attributes[b]; });
  const bool wide = data.indexFormat == xfile::IndexFormat::Index32;
  const size_t indexSize = wide ? 4 : 2;
  std::vector<uint8_t> indices(static_cast<size_t>(faces) * 3 * indexSize);
  for (uint32_t k = 0; k < faces; ++k) {
    const uint32_t f = order[k];
    // Whole triangles are copied as raw bytes, so data keeps its own order and startFace counts in
    // the GPU order k, not the file order f.
    std::memcpy(&indices[static_cast<size_t>(k) * 3 * indexSize], &data.indexData[static_cast<size_t>(f) * 3 * indexSize],
                3 * indexSize);
    Range& r = subsets[data.attributes[f]];
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = data.Index(static_cast<size_t>(f) * 3 + c);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (r.faceCount == 0) {
      r.startFace = k;
      r.minVertex = lo;
      r.vertexCount = hi - lo + 1;
    } else {
      // The old top must be read before minVertex moves. Vertices 10 to 14 joined by a triangle
      // spanning 8 to 12 give top 14, minVertex 8 and vertexCount 7.
      const uint32_t top = std::max(r.minVertex + r.vertexCount - 1, hi);
      r.minVertex = std::min(r.minVertex, lo);
      r.vertexCount = top - r.minVertex + 1;
    }
    ++r.faceCount;
  }

  const uint32_t usage = dynamic ? gfx::kUsageDynamic : 0u;
  const gfx::Pool pool = dynamic ? gfx::Pool::Default : gfx::Pool::Managed;
  bool ok = !gfx::Failed(device->CreateVertexDeclaration(ToDeviceDeclaration(data.declaration), &declaration));
  // A mesh without vertices or triangles skips that buffer and can still succeed; DrawSubset then
  // returns early.
  if (ok && !data.vertexData.empty())
    ok = !gfx::Failed(device->CreateVertexBuffer(static_cast<uint32_t>(data.vertexData.size()), usage, pool, &vertexBuffer)) &&
         UploadVertices();
  if (ok && !indices.empty()) {
    ok = !gfx::Failed(device->CreateIndexBuffer(static_cast<uint32_t>(indices.size()), usage,
                                                wide ? gfx::IndexFormat::Index32 : gfx::IndexFormat::Index16, pool,
                                                &indexBuffer));
    void* p = nullptr;
    if (ok) ok = !gfx::Failed(device->LockIndexBuffer(indexBuffer, 0, 0, &p, 0)) && p;
    if (ok) {
      std::memcpy(p, indices.data(), indices.size());
      device->UnlockIndexBuffer(indexBuffer);
    }
  }
  if (!ok) Release();
  return ok;
}

bool MeshBuffer::UploadVertices() {
  if (!device || !vertexBuffer) return false;
  void* p = nullptr;
  if (gfx::Failed(device->LockVertexBuffer(vertexBuffer, 0, 0, &p, dynamic ? gfx::kLockDiscard : 0u)) || !p)
    return false;
  // The buffer was sized by Upload, so vertexData must not have grown since; a larger mesh needs a
  // new Upload.
  std::memcpy(p, data.vertexData.data(), data.vertexData.size());
  device->UnlockVertexBuffer(vertexBuffer);
  return true;
}

void MeshBuffer::DrawSubset(uint32_t subset) const {
  if (!device || subset >= subsets.size() || !vertexBuffer || !indexBuffer) return;
  const Range& r = subsets[subset];
  if (r.faceCount == 0) return;
  device->SetVertexDeclaration(declaration);
  device->SetStreamSource(0, vertexBuffer, 0, data.vertexStride);
  device->SetIndices(indexBuffer);
  // startFace counts triangles but the draw wants an index position, so face 4 starts at index 12.
  device->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, r.minVertex, r.vertexCount, r.startFace * 3,
                               r.faceCount);
}
