// app/live_reload: file changes to reloads.
#include "app/live_reload.h"

#include <strings.h>

#include <cstdio>

#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "data/source_files.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/file_watcher.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/shader.h"

namespace {

// Plain meshes (the plane, the games' props) are registered as "other" files, like the
// configuration; their extension tells them apart.
bool IsMeshFile(const std::string& name) {
  return name.size() > 2 && strcasecmp(name.c_str() + name.size() - 2, ".x") == 0;
}

std::string Names(const std::set<std::string>& files) {
  std::string out;
  for (const std::string& f : files) out += (out.empty() ? "" : ", ") + f;
  return out;
}

LiveReloadActions RenderCoreActions(LiveReloadActions a) {
  if (!a.shaders)
    a.shaders = [](const std::set<std::string>& files) {
      const ShaderLoadCounts before = Shader::Counts();
      Shader::ReloadChanged(files);
      return Shader::ReloadSummary(before, Shader::Counts());
    };
  if (!a.image) a.image = [](const std::string& file) { return renderer ? renderer->ReloadTexture(file) : -1; };
  if (!a.mesh) a.mesh = [](const std::string& file) { return ReloadMeshFile(file); };
  return a;
}

}  // namespace

LiveReload::LiveReload(uint32_t quietMs, std::function<uint32_t()> now, LiveReloadActions actions)
    : now_(now ? std::move(now) : [] { return os::RealClock().Milliseconds(); }),
      actions_(RenderCoreActions(std::move(actions))),
      quietMs_(quietMs) {
  std::string error;
  watcher_ = os::FileWatcher::Create(&error);
  if (!watcher_) os::Warningf("--watch: %s; files are not reloaded when they change", error.c_str());
}

LiveReload::~LiveReload() = default;

void LiveReload::Watch(const std::string& name, std::set<std::string>& into) {
  if (into.count(name)) return;
  std::string error;
  if (!watcher_->Watch(name, &error)) os::Warningf("--watch: %s", error.c_str());
  into.insert(name);
}

void LiveReload::WatchNewFiles() {
  // The registries only grow, so their sizes tell whether anything new was loaded.
  const auto& loaded = LoadedFiles();
  if (loaded.size() != loadedSeen_) {
    loadedSeen_ = loaded.size();
    for (const auto& [name, kind] : loaded) {
      if (kind == kLoadedLayout) Watch(name, xmlFiles_);
      if (kind == kLoadedTexture) Watch(name, imageFiles_);
      if (kind == kLoadedMesh || (kind == kLoadedOther && IsMeshFile(name))) Watch(name, meshFiles_);
    }
  }
  // Shader files and every file they include.
  const auto& shaders = ShaderFiles();
  for (; shadersSeen_ < shaders.size(); ++shadersSeen_) Watch(shaders[shadersSeen_], shaderFiles_);
}

void LiveReload::Frame() {
  if (!watcher_) return;
  uint32_t now = now_();
  for (const std::string& path : watcher_->Poll()) {
    if (xmlFiles_.count(path)) pendingXml_.insert(path);
    if (shaderFiles_.count(path)) pendingShaders_.insert(path);
    if (imageFiles_.count(path)) pendingImages_.insert(path);
    if (meshFiles_.count(path)) pendingMeshes_.insert(path);
    lastChange_ = now;
  }
  // After the poll: what happened to a file before the demo loaded it is no change.
  WatchNewFiles();
  if (pendingXml_.empty() && pendingShaders_.empty() && pendingImages_.empty() && pendingMeshes_.empty()) return;
  if (static_cast<uint32_t>(now - lastChange_) < quietMs_) return;
  if (!pendingXml_.empty()) {
    std::fprintf(stderr, "watch: %s changed, reloading the effect files (F5)\n", Names(pendingXml_).c_str());
    shell.reloadRequested = true;
    ++xmlReloads_;
  }
  if (!pendingShaders_.empty()) {
    // In place, whichever effect owns the Shader: F6 leaves the shaders of the tone
    // mapping, glow and image effects alone, but an edit on disk is meant to be seen.
    const std::string result = actions_.shaders(pendingShaders_);
    std::fprintf(stderr, "watch: %s changed, %s\n", Names(pendingShaders_).c_str(), result.c_str());
    ++shaderReloads_;
  }
  // A file that did not load at start has no entry and no users: it is loaded again only
  // by what asks for it (F5 of the effect that names it, or the next run).
  for (const std::string& file : pendingImages_) {
    const int result = actions_.image(file);
    std::fprintf(stderr, "watch: %s changed, %s\n", file.c_str(),
                 result > 0    ? "reloaded the image"
                 : result == 0 ? "the old image stays"
                               : "nothing uses it (it did not load when asked for)");
    ++assetReloads_;
  }
  for (const std::string& file : pendingMeshes_) {
    const int replaced = actions_.mesh(file);
    if (replaced > 0)
      std::fprintf(stderr, "watch: %s changed, reloaded %d mesh%s\n", file.c_str(), replaced,
                   replaced == 1 ? "" : "es");
    else if (replaced == 0)
      std::fprintf(stderr, "watch: %s changed, the old mesh stays\n", file.c_str());
    else
      std::fprintf(stderr, "watch: %s changed, nothing uses it (it did not load when asked for)\n", file.c_str());
    ++assetReloads_;
  }
  std::fflush(stderr);
  pendingXml_.clear();
  pendingShaders_.clear();
  pendingImages_.clear();
  pendingMeshes_.clear();
}
