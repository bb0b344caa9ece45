// effects/effect_with_shader: the base of the effects drawn with one Shader.
//
// Load creates the Shader and compiles the effect file the class names (ShaderFile). A file
// that does not load shows the Shader's box and leaves the Shader empty, and an effect draws
// nothing with an empty Shader; under live editing a file that compiled once keeps its last
// good version (Shader::Load). F6 runs the same load again, on a new Shader, for the classes
// built with OnShaderReload::Reload; the others keep the Shader their Load made. Anything
// else a class makes in its Load (textures, buffers) is made once and stays over F6.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "demo/effect.h"
#include "render/shader.h"

class EffectWithShader : public Effect {
 public:
  ~EffectWithShader() override;

  // Creates the Shader and compiles ShaderFile() into it.
  void Load() override;
  // Reload: deletes the Shader and loads the file again (ShaderFile() is asked again, so a
  // path an F5 edit changed takes effect). Keep: nothing.
  void ReloadShaders() override;

  // The compiled shader (tests read its parameters back); null before Load.
  Shader* GetShader() const { return shader_.get(); }

 protected:
  enum class OnShaderReload { Reload, Keep };
  // shaderFile: the effect file, for the classes whose file is fixed (else null).
  EffectWithShader(const char* shaderFile, OnShaderReload onReload);

  // The file Load compiles: the constructor's by default. No value leaves the new Shader
  // empty and unloaded.
  virtual std::optional<std::string> ShaderFile() const;
  // Deletes the Shader and makes and loads a new one: the shader part of Load and F6.
  void LoadShader();

  std::unique_ptr<Shader> shader_;

 private:
  const char* shaderFile_;
  OnShaderReload onReload_;
};
