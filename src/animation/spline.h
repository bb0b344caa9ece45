// animation/spline: the closed cubic Hermite curve of curve layers and of mesh
// frame animation.
//
// Keys are expected in ascending time within [0, period). The segment after
// the last key runs back to the first over the rest of the period. Tangents
// follow the neighbouring keys, and each segment is re-timed so the speed along
// the curve stays continuous when neighbouring segments differ in length and
// duration.
#pragma once

#include <array>
#include <vector>

class Spline {
 public:
  struct Key {
    std::array<float, 4> value{};
    float time = 0.0f;
  };

  // Appends a key with value (x, y, z, 0).
  void AddKey(float time, float x, float y, float z);
  // Appends a key with value (x, y, z, w) (quaternions of mesh animation).
  void AddKey(float time, float x, float y, float z, float w);
  // The curve at x seconds; needs at least one key (no keys gives zeros).
  std::array<float, 4> Evaluate(float x) const;
  // The first three components of Evaluate.
  std::array<float, 3> Evaluate3(float x) const;

  std::vector<Key> keys;  // in the order added
  int loop = 1;           // passes after which the last key holds; negative = endless
  float period = 0.0f;    // length of one pass in seconds
};

// (2s^3 - 3s^2 + 1)A + (3s^2 - 2s^3)B + (s^3 - 2s^2 + s)TA + (s^3 - s^2)TB, per component.
std::array<float, 4> Hermite(float s, const std::array<float, 4>& a, const std::array<float, 4>& b,
                             const std::array<float, 4>& ta, const std::array<float, 4>& tb);
