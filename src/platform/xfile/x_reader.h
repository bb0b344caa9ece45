// platform/xfile/x_reader: reads a .x file (text, binary, MSZIP-compressed) into a Scene.
//
// Templates understood: Frame, FrameTransformMatrix, Mesh, MeshNormals,
// MeshTextureCoords, MeshVertexColors, MeshMaterialList, Material, TextureFilename,
// SkinWeights, XSkinMeshHeader, AnimTicksPerSecond, AnimationSet, Animation,
// AnimationKey (rotation, scale, position, matrix), and references {name}.
// Other templates are skipped. Damaged input (counts beyond the data, indices out
// of range, truncated compressed blocks) gives an error result and one debug line;
// the reader never reads outside its input and never allocates by an unchecked count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/xfile/x_model.h"

namespace xfile {

// The outcome of reading one file: the scene, or an error text (scene then empty).
struct ReadResult {
  Scene scene;
  std::string error;  // empty on success
  // True when the file was read.
  bool ok() const { return error.empty(); }
};

// Reads a whole .x file held in memory. `sourceName` names it in the debug line.
ReadResult ReadXFile(std::span<const std::uint8_t> bytes, std::string_view sourceName);

// Reads a .x file from disk (a missing file is an error result like any other).
ReadResult ReadXFileFromPath(const std::string& path);

}  // namespace xfile
