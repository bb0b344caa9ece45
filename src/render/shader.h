// render/shader: one effect file, compiled, run one pass of one technique at a time.
//
// Every drawing effect and the G-buffer pass own their Shader objects. Other parameters
// (floats, vectors, matrices) are set directly on `effect` by name.
#pragma once

#include <string>
#include <memory>
#include <vector>

#include "platform/fx/effect.h"
#include "platform/gfx/device.h"

class Shader {
 public:
  // The compiled effect; null until Load succeeds (and after a failed Load).
  std::unique_ptr<fx::Effect> effect;

  // Every Shader compiles for the device of the one `renderer` (renderer->device); there is
  // no other device pointer to keep in step. Without a renderer or its device Load fails
  // with the "no device" box.
  // Live editing (--watch): a file that fails to compile after it once compiled keeps its
  // last good version instead of leaving the Shader empty (the error box is still shown).
  static void SetKeepLastGoodOnFailure(bool keep);

  // Compiles the effect file at `path` (relative to the working directory). A failure
  // shows a "Shader error!" box and leaves the Shader empty; the load time is logged
  // either way. Returns true, also after a failure (the demo keeps running and the
  // effects using an empty Shader draw nothing with it).
  // `defines` are macros the host puts in force before the file's first line (the player
  // passes none today; a configuration key can feed them).
  bool Load(const std::string& path, const std::vector<fx::Define>& defines = {});
  // Selects `technique` (an unknown name keeps the current one) and begins its pass 0;
  // the effect saves the device state the pass changes. Nothing on an empty Shader.
  void Begin(const std::string& technique);
  // Pushes parameters changed since Begin; false on an empty Shader.
  bool CommitChanges();
  // Ends the pass and restores the device state. Nothing on an empty Shader.
  void End();
  // Sets a texture parameter; false when the Shader is empty or there is no texture.
  bool SetTexture(const std::string& name, gfx::TextureHandle texture);
  // The same from a texture record (anything with a `texture` handle, e.g. TextureEntry);
  // false for a null entry or an entry whose texture is null (lost with the device).
  template <typename Entry>
  bool SetTexture(const std::string& name, const Entry* entry) {
    return entry != nullptr && SetTexture(name, entry->texture);
  }

 private:
  std::string path_;  // the file last loaded, for messages
};
