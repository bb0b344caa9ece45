// platform/gfx/gl_fixed_function: the built-in program that stands in for the fixed-function
// pipeline (transforms, vertex or white diffuse, texture stages 0..3, alpha test).
#pragma once

#include <string>

namespace gfx {

// GLSL 4.50 sources of the built-in program. Inputs: location 0 position (float3, or float4
// x, y, z, rhw when pre-transformed), 1 diffuse, 2 and 3 the first two texture coordinate sets.
extern const char* const kFixedFunctionVertexGlsl;
// The fragment stage reads the stage, alpha-test and fog states as the device stores them; its
// text spells their values from the enums of platform/gfx/types.h.
std::string FixedFunctionFragmentGlsl();

}  // namespace gfx
