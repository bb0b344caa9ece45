// render/shader: compiling effect files and running their pass 0 (see the header).
#include "render/shader.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "data/loaded_files.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"

namespace {

gfx::Device* g_device = nullptr;

// What a missing or unreadable file reports (the Win32 "file not found" HRESULT).
constexpr int kFileNotFound = static_cast<int>(0x80070002u);
// What a compile failure without messages reports (E_FAIL).
constexpr int kFail = static_cast<int>(0x80004005u);

// The message boxes format into a buffer of this size.
constexpr size_t kMessageBuffer = 4096;

}  // namespace

void Shader::SetDevice(gfx::Device* device) { g_device = device; }
gfx::Device* Shader::GetDevice() { return g_device; }

bool Shader::Load(const std::string& path, const std::vector<fx::Define>& defines) {
  uint32_t start = os::TimeGetTime();
  effect.reset();
  char text[kMessageBuffer];
  std::ifstream file(path, std::ios::binary);
  std::string errors;
  if (!file || !g_device) {
    // No text from the compiler: the file cannot be read, or there is no device yet.
    std::snprintf(text, sizeof text, "Error:\n error buffer empty, HRESULT %d !!",
                  g_device ? kFileNotFound : static_cast<int>(gfx::kErrInvalidCall));
    os::ErrorBox("Shader error!", text);
  } else {
    std::stringstream ss;
    ss << file.rdbuf();
    effect = fx::Effect::Create(*g_device, ss.str(), path, &errors, defines);
    if (!effect && errors.empty()) {
      // A failure without the compiler's text gets the box without a buffer.
      std::snprintf(text, sizeof text, "Error:\n error buffer empty, HRESULT %d !!", kFail);
      os::ErrorBox("Shader error!", text);
    } else if (!effect) {
      os::DebugPrint(errors);
      std::snprintf(text, sizeof text, "Error:\nShader error in file \"%s\"\n\n%s", path.c_str(), errors.c_str());
      os::ErrorBox("Shader error!", text);
    }
  }
  LogLoadTime("CreateEffectFromFile", path, os::TimeGetTime() - start);
  return true;
}

void Shader::Begin(const std::string& technique) {
  if (!effect) return;
  effect->SetTechnique(technique);  // an unknown name keeps the current technique
  effect->Begin();
  effect->BeginPass(0);
}

bool Shader::CommitChanges() { return effect && effect->CommitChanges(); }

void Shader::End() {
  if (!effect) return;
  effect->EndPass();
  effect->End();
}

bool Shader::SetTexture(const std::string& name, gfx::TextureHandle texture) {
  if (!effect || !texture) return false;
  effect->SetTexture(name, texture);
  return true;
}
