// effects/effect_with_shader: load and F6 reload of a one-shader effect (see the header).
#include "effects/effect_with_shader.h"

EffectWithShader::EffectWithShader(const char* shaderFile, OnShaderReload onReload)
    : shaderFile_(shaderFile), onReload_(onReload) {}

EffectWithShader::~EffectWithShader() = default;

void EffectWithShader::Load() { LoadShader(); }

void EffectWithShader::ReloadShaders() {
  if (onReload_ == OnShaderReload::Reload) LoadShader();
}

std::optional<std::string> EffectWithShader::ShaderFile() const {
  if (!shaderFile_) return std::nullopt;
  return std::string(shaderFile_);
}

void EffectWithShader::LoadShader() {
  shader_.reset();
  shader_ = std::make_unique<Shader>();
  // The file is asked for after the Shader exists, so an effect whose layout lacks the text
  // naming it is left with an empty Shader once the layout's box has been shown.
  if (const std::optional<std::string> file = ShaderFile()) shader_->Load(*file);
}
