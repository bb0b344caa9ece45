// platform/xfile/x_model: the CPU-side mesh model a .x file is read into.
//
// Everything here is plain data with public fields: no GPU objects. The render
// core turns a Mesh into its own vertex and index buffers, clones it with an
// extended declaration, computes normals and tangent frames, and skins it.
//
// Conventions:
// - Matrices are math::Matrix: 16 floats, row-major, row vectors (v * M), the
//   translation in row 3, exactly as a .x file stores them.
// - A Mesh is one vertex buffer (interleaved, stream 0) described by its
//   declaration, one index buffer of triangles (16-bit when the vertices fit,
//   otherwise 32-bit), one attribute (material/subset id) per triangle and the
//   adjacency of the triangles (3 per triangle, kNoNeighbour where an edge is open).
// - Polygons of the file are split into triangle fans; a file vertex used with
//   several normals becomes several vertices. pointReps maps every vertex back to
//   its file vertex: the original vertices keep their file index, extra copies are
//   appended after them. Adjacency and skin weights follow the file vertices.
// - Animation key times are in ticks (the file's DWORD times); ticksPerSecond
//   converts seconds to ticks. Rotation keys hold the file's quaternion unchanged,
//   reordered from the file's (w, x, y, z) to (x, y, z, w).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/math.h"

namespace xfile {

// Vertex element data types (the Direct3D 9 declaration type numbers).
enum class DeclType : std::uint8_t {
  Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Color = 4, UByte4 = 5, Short2 = 6, Short4 = 7,
  UByte4N = 8, Short2N = 9, Short4N = 10, UShort2N = 11, UShort4N = 12, UDec3 = 13, Dec3N = 14,
  Float16x2 = 15, Float16x4 = 16, Unused = 17,
};

// Vertex element usages (the Direct3D 9 declaration usage numbers).
enum class DeclUsage : std::uint8_t {
  Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
  Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
  Sample = 13,
};

// Size in bytes of one element of the given type (0 for Unused).
std::size_t DeclTypeSize(DeclType type);

// One element of a vertex declaration. The list has no end marker.
struct VertexElement {
  std::uint16_t stream = 0;
  std::uint16_t offset = 0;  // bytes from the start of the vertex
  DeclType type = DeclType::Float3;
  std::uint8_t method = 0;  // always the default method
  DeclUsage usage = DeclUsage::Position;
  std::uint8_t usageIndex = 0;
  bool operator==(const VertexElement&) const = default;
};

// Index buffer element width.
enum class IndexFormat : std::uint8_t { Index16, Index32 };

// A fixed-function material (the shape of D3DMATERIAL9) plus its texture file name.
struct Material {
  math::Vector4 diffuse{1, 1, 1, 1};  // the file's faceColor
  math::Vector4 ambient{0, 0, 0, 0};  // not stored in .x files
  math::Vector4 specular{0, 0, 0, 1};
  math::Vector4 emissive{0, 0, 0, 1};
  float power = 0.0f;
  std::string textureFilename;  // empty when the material names no texture
  bool operator==(const Material&) const = default;
};

// One bone of a skinned mesh: the frame it follows, the vertices it moves with
// their weights, and the matrix from mesh space into the bone's space.
struct SkinBone {
  std::string frameName;
  std::vector<std::uint32_t> vertices;  // vertex indices of this Mesh (not file indices)
  std::vector<float> weights;           // one per vertex
  math::Matrix offset;
  bool operator==(const SkinBone&) const = default;
};

// Marks an open edge in Mesh::adjacency.
constexpr std::uint32_t kNoNeighbour = 0xFFFFFFFFu;

// One mesh: vertex buffer and declaration, triangles, subsets, materials, skin.
struct Mesh {
  std::string name;
  std::vector<VertexElement> declaration;
  std::uint32_t vertexStride = 0;  // bytes per vertex
  std::uint32_t vertexCount = 0;
  std::vector<std::uint8_t> vertexData;  // vertexCount * vertexStride bytes
  IndexFormat indexFormat = IndexFormat::Index16;
  std::vector<std::uint8_t> indexData;     // 3 indices per triangle, 2 or 4 bytes each
  std::vector<std::uint32_t> attributes;   // subset id per triangle
  std::vector<std::uint32_t> adjacency;    // 3 per triangle
  std::vector<std::uint32_t> pointReps;    // file vertex of every vertex
  std::vector<Material> materials;         // empty when the file gives no material list
  std::vector<SkinBone> bones;             // empty for a mesh without skin
  std::uint16_t maxSkinWeightsPerVertex = 0;  // from the skin header, 0 when absent
  std::uint16_t maxSkinWeightsPerFace = 0;
  bool operator==(const Mesh&) const = default;

  // Number of triangles.
  std::uint32_t FaceCount() const { return static_cast<std::uint32_t>(attributes.size()); }
  // Index i of the index buffer, whatever its width.
  std::uint32_t Index(std::size_t i) const;
  // The element with this usage and usage index, or null.
  const VertexElement* FindElement(DeclUsage usage, std::uint8_t usageIndex = 0) const;
  // Reads a float vector element of vertex v (Float1..Float4: missing components 0).
  math::Vector4 ReadFloats(const VertexElement& element, std::uint32_t v) const;
  // The position of vertex v (every mesh read from a file has it first, at offset 0).
  math::Vector3 Position(std::uint32_t v) const;
};

// One frame of the hierarchy. Indices refer to Scene::frames and Scene::meshes.
struct Frame {
  std::string name;
  math::Matrix transform;      // FrameTransformMatrix, identity when absent
  int parent = -1;             // -1 for a root frame
  std::vector<int> children;   // in file order
  std::vector<int> meshes;     // meshes of this frame, in file order
  bool operator==(const Frame&) const = default;
};

// A key of a scale or translation track.
struct VectorKey {
  std::uint32_t time = 0;  // ticks
  math::Vector3 value;
  bool operator==(const VectorKey&) const = default;
};

// A key of a rotation track.
struct QuaternionKey {
  std::uint32_t time = 0;  // ticks
  math::Quaternion value;  // as stored in the file
  bool operator==(const QuaternionKey&) const = default;
};

// The keys of one animated frame. Matrix keys of the file are decomposed into the
// three tracks at the same times (rotation keys then follow the file's rotation
// convention, so both kinds of file animate a frame alike).
struct Animation {
  std::string name;       // the Animation object's own name, often empty
  std::string frameName;  // the frame it animates
  std::vector<VectorKey> scaleKeys;
  std::vector<QuaternionKey> rotationKeys;
  std::vector<VectorKey> translationKeys;
  bool operator==(const Animation&) const = default;
};

// A named group of animations played together.
struct AnimationSet {
  std::string name;
  std::vector<Animation> animations;
  bool operator==(const AnimationSet&) const = default;
};

// Default tick rate of a file without AnimTicksPerSecond.
constexpr std::uint32_t kDefaultTicksPerSecond = 4800;

// Everything read from one file. A mesh outside any frame gets an unnamed root
// frame of its own, so every mesh hangs in the hierarchy.
struct Scene {
  std::vector<Frame> frames;        // parents before children
  std::vector<int> rootFrames;      // top-level frames in file order (siblings)
  std::vector<Mesh> meshes;
  std::vector<AnimationSet> animationSets;  // in file order
  std::uint32_t ticksPerSecond = kDefaultTicksPerSecond;
  bool operator==(const Scene&) const = default;

  // Index of the first frame with exactly this name, or -1.
  int FindFrame(std::string_view name) const;
  // The frame's transform times all its parents' transforms (mesh space to world).
  math::Matrix CombinedTransform(int frame) const;
};

// Multiplies two matrices (a first, then b) without needing the math library's code.
math::Matrix Multiply(const math::Matrix& a, const math::Matrix& b);

}  // namespace xfile
