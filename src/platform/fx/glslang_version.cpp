// platform/fx/glslang_version: glslang::GetVersion.
#include "platform/fx/glslang_version.h"

#include <glslang/Public/ShaderLang.h>

namespace fx {

// Joins the linked glslang library's version numbers with dots and adds a hyphen and the flavour
// only when that is non-empty.
std::string GlslangVersion() {
  glslang::Version v = glslang::GetVersion();
  std::string text = "glslang " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                     std::to_string(v.patch);
  if (v.flavor && *v.flavor) text += std::string("-") + v.flavor;
  return text;
}

}  // namespace fx
