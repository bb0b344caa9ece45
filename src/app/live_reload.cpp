// app/live_reload: file changes to F5 / F6 requests.
#include "app/live_reload.h"

#include <cstdio>

#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "data/source_files.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/file_watcher.h"

LiveReload::LiveReload(uint32_t quietMs, std::function<uint32_t()> now)
    : now_(now ? std::move(now) : [] { return os::RealClock().Milliseconds(); }), quietMs_(quietMs) {
  std::string error;
  watcher_ = os::FileWatcher::Create(&error);
  if (!watcher_) os::Warningf("--watch: %s; files are not reloaded when they change", error.c_str());
}

LiveReload::~LiveReload() = default;

void LiveReload::WatchNewFiles() {
  // The registries only grow, so their sizes tell whether anything new was loaded.
  const auto& loaded = LoadedFiles();
  if (loaded.size() != loadedSeen_) {
    loadedSeen_ = loaded.size();
    for (const auto& [name, kind] : loaded) {
      if (kind != kLoadedLayout || xmlFiles_.count(name)) continue;
      std::string error;
      if (!watcher_->Watch(name, &error)) os::Warningf("--watch: %s", error.c_str());
      xmlFiles_.insert(name);
    }
  }
  const auto& shaders = ShaderFiles();
  for (; shadersSeen_ < shaders.size(); ++shadersSeen_) {
    const std::string& name = shaders[shadersSeen_];
    std::string error;
    if (!watcher_->Watch(name, &error)) os::Warningf("--watch: %s", error.c_str());
    shaderFiles_.insert(name);
  }
}

void LiveReload::Frame() {
  if (!watcher_) return;
  uint32_t now = now_();
  for (const std::string& path : watcher_->Poll()) {
    if (xmlFiles_.count(path)) pendingXml_.insert(path);
    if (shaderFiles_.count(path)) pendingShaders_.insert(path);
    lastChange_ = now;
  }
  // After the poll: what happened to a file before the demo loaded it is no change.
  WatchNewFiles();
  if (pendingXml_.empty() && pendingShaders_.empty()) return;
  if (static_cast<uint32_t>(now - lastChange_) < quietMs_) return;
  auto names = [](const std::set<std::string>& files) {
    std::string out;
    for (const std::string& f : files) out += (out.empty() ? "" : ", ") + f;
    return out;
  };
  if (!pendingXml_.empty()) {
    std::fprintf(stderr, "watch: %s changed, reloading the effect files (F5)\n", names(pendingXml_).c_str());
    shell.reloadRequested = true;
    ++xmlReloads_;
  }
  if (!pendingShaders_.empty()) {
    std::fprintf(stderr, "watch: %s changed, reloading the shaders (F6)\n", names(pendingShaders_).c_str());
    shell.shaderReloadRequested = true;
    ++shaderReloads_;
  }
  std::fflush(stderr);
  pendingXml_.clear();
  pendingShaders_.clear();
}
