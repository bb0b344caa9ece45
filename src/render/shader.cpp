// render/shader: compiling effect files and running their pass 0 (see the header).
#include "render/shader.h"

#include <cstdio>
#include <map>

#include "data/loaded_files.h"
#include "data/source_files.h"
#include "platform/fx/program_cache.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"
#include "render/renderer.h"

namespace {

// The device shaders compile for: the renderer's, the one device of the run.
gfx::Device* ShaderDevice() { return renderer ? renderer->device : nullptr; }

bool g_keepLastGood = false;

// The last text of each file that compiled, for SetKeepLastGoodOnFailure.
std::map<std::string, std::string>& LastGoodSources() {
  static std::map<std::string, std::string> sources;
  return sources;
}

// What a missing or unreadable file reports (the Win32 "file not found" HRESULT).
constexpr int kFileNotFound = static_cast<int>(0x80070002u);
// What a compile failure without messages reports (E_FAIL).
constexpr int kFail = static_cast<int>(0x80004005u);

// The message boxes format into a buffer of this size.
constexpr size_t kMessageBuffer = 4096;

// Every Shader in existence, for the live reload of a changed file. Never destroyed: Shaders
// held by objects with static storage may go after it at exit.
std::set<Shader*>& LiveShaders() {
  static auto* shaders = new std::set<Shader*>;
  return *shaders;
}

ShaderLoadCounts g_counts;

}  // namespace

Shader::Shader() { LiveShaders().insert(this); }

Shader::~Shader() { LiveShaders().erase(this); }

void Shader::SetKeepLastGoodOnFailure(bool keep) { g_keepLastGood = keep; }

bool Shader::Load(const std::string& path, const std::vector<fx::Define>& defines) {
  path_ = path;
  defines_ = defines;
  effect.reset();
  LoadKeeping(nullptr);
  return true;
}

void Shader::Reload() {
  if (path_.empty()) return;
  LoadKeeping(std::move(effect));
}

void Shader::LoadKeeping(std::unique_ptr<fx::Effect> previous) {
  const std::string path = path_;
  const std::vector<fx::Define> defines = defines_;
  uint32_t start = LoadClockMs();
  ++g_counts.loads;
  files_ = {path};
  NoteShaderFile(path);
  char text[kMessageBuffer];
  std::string source;
  std::string readError;
  os::ReadFailure readFailure = os::ReadFailure::kNone;
  const bool read =
      os::ReadWholeFile(os::ResolveDataPath(path), source, &readError, &readFailure, os::kTextFileLimit);
  std::string errors;
  gfx::Device* device = ShaderDevice();
  if (!read && device && readFailure == os::ReadFailure::kTooLarge) {
    // There, but far too large for a shader: the size is what the author must see.
    std::snprintf(text, sizeof text, "Error:\nShader error in file \"%s\"\n\n%s: error: not read: %s", path.c_str(),
                  path.c_str(), readError.c_str());
    os::ErrorBox("Shader error!", text);
  } else if (!read || !device) {
    // No text from the compiler: the file cannot be read, or there is no device yet.
    std::snprintf(text, sizeof text, "Error:\n error buffer empty, HRESULT %d !!",
                  device ? kFileNotFound : static_cast<int>(gfx::kErrInvalidCall));
    os::ErrorBox("Shader error!", text);
  } else {
    std::vector<std::string> included;
    effect = fx::Effect::Create(*device, source, path, &errors, defines, &included);
    if (effect && effect->PassCount() == 0 && effect->CurrentTechnique().empty()) {
      // Compiles, but no effect can draw with it: most often a file cut short
      // before its techniques. Said like any compile error.
      effect.reset();
      errors = path + ": error: the file defines no technique (is it cut short?)\n";
    }
    if (effect && g_keepLastGood) LastGoodSources()[path] = source;
    // While editing live, the files it includes (as the compile read them) are watched too.
    if (g_keepLastGood) {
      for (const std::string& f : included) {
        files_.push_back(f);
        NoteShaderFile(f);
      }
    }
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
  if (!effect && g_keepLastGood && device) {
    // While files are being edited live, a file that stops compiling keeps drawing with
    // what it had: the program of this Shader when it is reloaded in place, else its last
    // good text (compiled once already, so the program cache answers at once).
    if (previous) {
      effect = std::move(previous);
    } else if (auto it = LastGoodSources().find(path); it != LastGoodSources().end()) {
      std::string ignored;
      effect = fx::Effect::Create(*device, it->second, path, &ignored, defines);
    }
    if (effect) {
      std::fprintf(stderr, "watch: %s keeps its last good version\n", path.c_str());
      ++g_counts.keptLastGood;
    }
  }
  if (!effect) ++g_counts.failed;
  LogLoadTime("CreateEffectFromFile", path, LoadClockMs() - start);
}

int Shader::ReloadChanged(const std::set<std::string>& changed) {
  // A copy: a reload neither creates nor destroys Shaders, but the set must not be walked
  // while something else could.
  std::vector<Shader*> shaders(LiveShaders().begin(), LiveShaders().end());
  int reloaded = 0;
  for (Shader* s : shaders) {
    bool hit = false;
    for (const std::string& f : s->files_) hit = hit || changed.count(f) > 0;
    if (!hit) continue;
    s->Reload();
    ++reloaded;
  }
  return reloaded;
}

ShaderLoadCounts Shader::Counts() { return g_counts; }

std::string Shader::ReloadSummary(const ShaderLoadCounts& before, const ShaderLoadCounts& after) {
  const int loads = after.loads - before.loads;
  const int kept = after.keptLastGood - before.keptLastGood;
  const int failed = after.failed - before.failed;
  std::string line = os::Format("reloaded %d shader%s", loads, loads == 1 ? "" : "s");
  if (kept > 0)
    line += kept == 1 ? ", 1 kept its last good version" : os::Format(", %d kept their last good versions", kept);
  if (failed > 0) line += os::Format(", %d failed and draw%s nothing", failed, failed == 1 ? "s" : "");
  return line;
}

void Shader::Begin(const std::string& technique) {
  if (!effect) return;
  // An unknown name keeps the current technique; the author is told once
  // which file lacks which name, since what is drawn is then not what was asked.
  if (!effect->SetTechnique(technique) && effect->CurrentTechnique() != technique)
    os::Warningf("%s: no technique \"%s\"; the pass runs with \"%s\"", path_.c_str(), technique.c_str(),
                 effect->CurrentTechnique().c_str());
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
