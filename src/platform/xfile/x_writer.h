// platform/xfile/x_writer: writes a Scene as a .x file (text, binary, compressed).
//
// Used by the content generators and by tests; the player only reads. What the
// reader produces is written back so that reading it again gives the same Scene:
// file vertices (pointReps) are written once, with normals indexed per vertex.
// Declaration elements a .x mesh cannot hold (tangents, blend data) are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xfile/x_model.h"

namespace xfile {

// The encoding of a written file.
enum class XFormat : std::uint8_t { Text, Binary, TextCompressed, BinaryCompressed };

// How to write: encoding, and 64-bit instead of 32-bit floats in binary encodings.
struct WriteOptions {
  XFormat format = XFormat::Text;
  bool doubles = false;
};

// The complete file contents.
std::vector<std::uint8_t> WriteXFile(const Scene& scene, const WriteOptions& options = {});

// Writes the file to disk; false when it cannot be written.
bool SaveXFile(const Scene& scene, const std::string& path, const WriteOptions& options = {});

}  // namespace xfile
