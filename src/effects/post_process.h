// effects/post_process: what the post effects (glow, dof, god rays) share besides their start
// states (start_states::kFullScreenPass): their named full-size targets, one plane pass through
// a Shader, and the free shader inputs an effect element can hand to its effect file.
#pragma once

#include <set>
#include <string>

#include "platform/gfx/device.h"
#include "render/render_targets.h"
#include "render/shader.h"

class LayoutElement;

namespace post {

// The scene colour target every post effect works on in place.
constexpr const char* kSceneTarget = "rt16b_buffer0";

// A named A16B16G16R16F target with its own depth surface (found when it exists).
TextureEntry* Target(int width, int height, const std::string& name);
// Begins `technique`, draws the plane and ends; an empty Shader draws nothing.
void PlanePass(Shader& shader, const std::string& technique);

// The `texture` and `param` children of `element`, set on the shader: each `texture` names
// an image file or a render target (`file`) for the texture parameter `shader_name`, each
// `param` a 4-vector (`value`, absent = 0, 0, 0, 1) for the parameter `shader_name`. A
// texture that neither loads nor names a target leaves its parameter as it was, with one
// debug line per name (`reported` remembers the names already told).
void SetShaderInputs(Shader& shader, const LayoutElement& element, const char* effectName,
                     std::set<std::string>& reported);

}  // namespace post
