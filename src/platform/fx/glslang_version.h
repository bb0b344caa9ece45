// platform/fx/glslang_version: the version of the shader compiler's front end.
#pragma once

#include <string>

namespace fx {

// "glslang 12.0.0" (with its flavour, when the build has one).
std::string GlslangVersion();

}  // namespace fx
