// platform/fx/shader_profile: reading a shader profile name.
//
// The profile after `compile` ("vs_3_0", "ps_2_x") and the version line of an assembly
// block ("ps.1.1", "VS_2_0") have one shape, read only here: the stage letter (v or p),
// 's', '_' or '.', the major version digit and, where given, '_' or '.' and the minor
// version.
#pragma once

#include <string>

namespace fx {

enum class ProfileStage { kNone, kVertex, kPixel };

struct ShaderProfile {
  ProfileStage stage = ProfileStage::kNone;  // kNone: not a profile name at all
  int major = 0;
  bool hasMinor = false;  // the name goes on with '_' or '.' and a minor version
  int minor = -1;         // its digit, 0 for x (ps_2_x), -1 for another letter (ps_2_a)
};

// Reads a profile or version name, in any case; stage kNone for any other word.
ShaderProfile ReadShaderProfile(const std::string& name);

}  // namespace fx
