// tools/meshgen/mesh_builder: assembles xfile::Mesh data from shapes.
//
// Front faces follow the content's convention: seen from outside, a triangle's
// corners run clockwise (left-handed space). The builder fixes the winding of
// every face against an outward direction, so shapes need not list corners in
// the right order. Vertices carry up to two bone weights for skinned meshes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/math/math.h"
#include "platform/xfile/x_model.h"

namespace meshgen {

// Bone influences of one vertex: up to two bones (index into the builder's bone list).
struct Weights {
  int boneA = -1;
  float weightA = 0.0f;
  int boneB = -1;
  float weightB = 0.0f;
};

// Gives the weights of a vertex from its position (skinned shapes).
using WeightFn = std::function<Weights(const math::Vector3&)>;

class MeshBuilder {
 public:
  // A new vertex; returns its index.
  std::uint32_t AddVertex(const math::Vector3& p, const math::Vector3& n, const math::Vector2& uv,
                          const Weights& w = {});
  // A triangle, turned so that it faces `outward`.
  void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t material,
                   const math::Vector3& outward);
  // A flat triangle with its own three vertices.
  void AddFlatTriangle(const math::Vector3& p0, const math::Vector3& p1, const math::Vector3& p2,
                       std::uint32_t material, const WeightFn& weights = {});
  // A flat face from a corner and two edge vectors, split into nu × nv cells; the
  // normal is the side `outward` points to. Texture coordinates run 0..1 over it.
  void AddFace(const math::Vector3& corner, const math::Vector3& edgeU, const math::Vector3& edgeV,
               int nu, int nv, const math::Vector3& outward, std::uint32_t material,
               const WeightFn& weights = {});
  // An axis-aligned box between two corners; `rows` cells along y on the sides.
  void AddBox(const math::Vector3& lo, const math::Vector3& hi, std::uint32_t material, int rows = 1,
              const WeightFn& weights = {});
  // A bone the weights refer to: the frame it follows and its bind-pose world position.
  int AddBone(const std::string& frame, const math::Vector3& bindPosition);

  // The finished mesh with these materials.
  xfile::Mesh Build(const std::string& name, const std::vector<xfile::Material>& materials) const;

 private:
  struct Vertex {
    math::Vector3 p, n;
    math::Vector2 uv;
    Weights w;
  };
  struct Bone {
    std::string frame;
    math::Vector3 bind;
  };
  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
  std::vector<std::uint32_t> attributes_;
  std::vector<Bone> bones_;
};

// A material with this diffuse colour (alpha 1), specular power and texture file.
xfile::Material MakeMaterial(float r, float g, float b, float power = 0.0f, const std::string& texture = "");

}  // namespace meshgen
