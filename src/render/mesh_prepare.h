// render/mesh_prepare: what a mesh goes through before the deferred pipeline can draw it:
// the declaration extended by the inputs the G-buffer shaders read, the clone into that
// declaration, normals and tangent frames, and the bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/math/math.h"
#include "platform/xfile/x_model.h"

// Which of the inputs the deferred shaders read a declaration already has.
struct DeclarationInputs {
  bool normal = false;
  bool texCoord = false;
  bool tangent = false;
  bool binormal = false;
};

// Notes the NORMAL, TEXCOORD, TANGENT and BINORMAL elements of a declaration.
DeclarationInputs FindDeclarationInputs(const std::vector<xfile::VertexElement>& elements);

// The existing elements in order, then for each missing input in this order: TEXCOORD0
// FLOAT2, NORMAL0 FLOAT3, TANGENT0 FLOAT3, BINORMAL0 FLOAT3, in stream 0 from the first
// byte behind every existing element. Every element type counts with its real size, so an
// added element never overlaps a colour or packed element at the end of the vertex.
std::vector<xfile::VertexElement> ExtendDeclaration(const std::vector<xfile::VertexElement>& elements);

// Bytes per vertex of a declaration (the end of its furthest element).
uint32_t DeclarationStride(const std::vector<xfile::VertexElement>& elements);

// A copy of `mesh` in another declaration: elements found in both (same usage and usage
// index, same type) are copied, everything else is zero. Triangles, subsets, adjacency,
// materials and skin stay the same.
xfile::Mesh CloneMesh(const xfile::Mesh& mesh, const std::vector<xfile::VertexElement>& declaration);

// Recomputes NORMAL0 as the angle-weighted average of the normals of the triangles around
// each point: vertices that are copies of one file vertex (pointReps) share their normal.
// Nothing happens without a FLOAT3 NORMAL0.
void ComputeNormals(xfile::Mesh& mesh);

// The inputs and thresholds of a tangent-frame computation.
struct TangentFrameOptions {
  bool wrapU = true;                     // texture coordinates wrap in u (seams across u = 0/1)
  float partialEdgeThreshold = 0.1f;     // kept for the caller's record (vertices are not split)
  float singularPointThreshold = 0.25f;  // a partial shorter than this (relative) is singular
  float normalEdgeThreshold = 0.1f;      // kept for the caller's record (vertices are not split)
};

// Writes TANGENT0 (u partials) and BINORMAL0 (v partials) from TEXCOORD0 and NORMAL0,
// orthogonal to the normal and to each other, unit length. Vertices are never split, so
// vertex indices (skin weights, adjacency) stay valid. False when the mesh lacks one of
// those FLOAT2/FLOAT3 elements or has no triangles.
bool ComputeTangentFrame(xfile::Mesh& mesh, const TangentFrameOptions& options);

// The square root of the largest x*x + y*y + z*z over the vertex positions.
float BoundingRadius(const xfile::Mesh& mesh);

// Bounding sphere of the positions: centre = their average, radius = the largest distance
// from it.
void BoundingSphere(const xfile::Mesh& mesh, math::Vector3* centre, float* radius);
