// effects/post_process: shared steps of the post effects (see the header).
#include "effects/post_process.h"

#include "layout/layout.h"
#include "platform/math/math.h"
#include "platform/os/debug.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace post {

// Needs a live renderer, as the pointer is not tested. The 16-bit float channels can hold values
// above 1 between passes.
TextureEntry* Target(int width, int height, const std::string& name) {
  return renderer->CreateRenderTarget(width, height, name, true, gfx::Format::A16B16G16R16F);
}

// Parameters should be set before this call, since CommitChanges comes just ahead of the draw. End
// runs even when nothing was drawn, which keeps it paired with Begin.
void PlanePass(Shader& shader, const std::string& technique) {
  shader.Begin(technique);
  // An empty Shader (failed compile) draws nothing rather than a fixed-function plane.
  if (shader.CommitChanges()) DrawPlane(1.0f);
  shader.End();
}

// The caller owns `reported` and must keep it between frames, or the same message would be printed
// on each call.
void SetShaderInputs(Shader& shader, const LayoutElement& e, const char* effectName,
                     std::set<std::string>& reported) {
  const int textures = e.CountChildren("texture");
  for (int i = 0; i < textures; ++i) {
    const LayoutElement& t = e.GetChild("texture", i);
    const std::string& name = t.GetString("shader_name");
    const std::string& file = t.GetString("file");
    // LoadTexture finds a render target of that name before it tries a file.
    TextureEntry* entry = renderer->LoadTexture(file);
    // An entry without a texture is treated like a missing one. The record is keyed by file, so
    // two parameters that share a missing file give a single line, naming the first parameter.
    if (entry && entry->texture) {
      shader.SetTexture(name, entry);
    } else if (reported.insert(file).second) {
      os::DebugPrintf("%s: texture \"%s\" for \"%s\" is neither an image nor a render target; the parameter is left unset\n",
                      effectName, file.c_str(), name.c_str());
    }
  }
  // Parameters are skipped when there is no compiled effect, whereas missing textures are still
  // reported.
  const int params = e.CountChildren("param");
  for (int i = 0; i < params; ++i) {
    const LayoutElement& p = e.GetChild("param", i);
    const std::string& name = p.GetString("shader_name");
    const LayoutValue v = p.GetValue("value");  // absent: 0, 0, 0, 1
    if (shader.effect) shader.effect->SetVector(name, math::Vector4(v[0], v[1], v[2], v[3]));
  }
}

}  // namespace post
