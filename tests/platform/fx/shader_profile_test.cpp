// Shader profile names: the one reading the compiler, the effect parser and the assembly
// translator share.
#include "platform/fx/shader_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShaderProfile, StageVersionsAndWordsThatAreNone) {
  using fx::ProfileStage;
  const struct {
    std::string name;
    ProfileStage stage;
    int major;
    bool hasMinor;
    int minor;
  } cases[] = {
      {"vs_3_0", ProfileStage::kVertex, 3, true, 0},
      {"PS.1.4", ProfileStage::kPixel, 1, true, 4},  // an assembly version line, any case
      {"ps_2_x", ProfileStage::kPixel, 2, true, 0},
      {"ps_2_a", ProfileStage::kPixel, 2, true, -1},
      {"vs_3", ProfileStage::kVertex, 3, false, -1},
      {"ps_3_", ProfileStage::kPixel, 3, false, -1},  // the minor is missing
      {"PROFILE", ProfileStage::kNone, 0, false, -1},  // an undefined macro left in place
      {"vx_3_0", ProfileStage::kNone, 0, false, -1},
      {"ps_x_0", ProfileStage::kNone, 0, false, -1},
      {"tx_1_0", ProfileStage::kNone, 0, false, -1},
      {"ps_", ProfileStage::kNone, 0, false, -1},
      {"", ProfileStage::kNone, 0, false, -1},
  };
  for (const auto& c : cases) {
    const fx::ShaderProfile p = fx::ReadShaderProfile(c.name);
    EXPECT_EQ(p.stage, c.stage) << c.name;
    EXPECT_EQ(p.major, c.major) << c.name;
    EXPECT_EQ(p.hasMinor, c.hasMinor) << c.name;
    EXPECT_EQ(p.minor, c.minor) << c.name;
  }
}

}  // namespace
