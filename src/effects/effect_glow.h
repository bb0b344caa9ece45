// effects/effect_glow: "glow", a bloom added onto the scene target in place.
//
// The bright parts of "rt16b_buffer0" are extracted into a reduced target, smeared over
// `iter` ping-pong passes with one of five blur shapes (cross, box, line, stream, god rays),
// and added back onto the scene, tinted and displaced. An optional chain of half-size copies
// of the scene gives the blur and the mix a small, soft copy of the whole picture.
#pragma once

#include <string>

#include "effects/effect_with_shader.h"

// The longest chain of half-size copies.
constexpr int kMaxGlowHalves = 48;

// The sizes one frame of the glow works with on a width x height screen.
struct GlowSizes {
  int resdiv = 1;      // divisor of the glow targets: at least 1, at most the shorter side
  int glowWidth = 1;   // width / resdiv
  int glowHeight = 1;  // height / resdiv
  int halves = 0;      // chain length: 0..48, and no copy smaller than 1 x 1
};
GlowSizes GlowTargetSizes(int width, int height, int resdiv, int halves);

// The blur technique of a shape name (exact match), or null for a name that is none of them.
const char* GlowBlurTechnique(const std::string& shape);

// Load compiles shaders/glow.h; F6 does not reload it.
class EffectGlow : public EffectWithShader {
 public:
  EffectGlow();

  void Update() override {}
  void Render() override;

 private:
  // What was last told in a debug line, so a steady frame does not repeat it.
  std::string reportedShape_ = "cross";
  int reportedResdiv_ = 1;
  int reportedHalves_ = 0;
};
