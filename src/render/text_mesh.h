// render/text_mesh: extruded 3D text meshes from a font's outlines.
//
// The text is laid out along +x from the origin with its baseline on y = 0, one em high
// (size only picks the face's pixel size, as a screen font of that point size would be),
// and extruded 0.4 em along z: the front face lies at z = -0.4 and faces -z (towards a
// camera looking along +z), the back face at z = 0, the walls between them. Triangles are
// clockwise seen from outside, normals point outwards, and the vertices carry the inputs
// the G-buffer shaders read of every prepared mesh: POSITION, NORMAL, TEXCOORD0 (front and
// back: x and -y; walls: distance along the outline and depth), TANGENT and BINORMAL.
#pragma once

#include <memory>
#include <string>

#include "platform/xfile/x_model.h"
#include "render/mesh_buffer.h"

// Extrusion depth and largest distance of a flattened outline from its curve, in em.
constexpr float kTextMeshDepth = 0.4f;
constexpr float kTextMeshDeviation = 0.001f;

// Builds the CPU mesh of `text` (UTF-8) in the face (null = "Arial") at `size` points,
// bold (weight 700) and italic as asked. False, with the reason in *error, when the font
// cannot be read or the text has no shape at all.
bool BuildTextMesh(const std::string& text, int size, const char* face, bool bold, bool italic, xfile::Mesh* out,
                   std::string* error);

// Builds the mesh and uploads it to the renderer's device into *out. 0 on success; an
// error result (and *out untouched) without a device, a readable font or any shape.
int CreateTextMesh(std::unique_ptr<MeshBuffer>* out, const std::string& text, int size, const char* face, bool bold,
                   bool italic);
