// The recording test effect.
#include "effect_probe.h"

// Stores the calls made on every probe in one shared log, together with the file, local time and
// current effect at that moment. Entries stay until a test clears them.
std::vector<ProbeCall>& ProbeEffect::Log() {
  static std::vector<ProbeCall> log;
  return log;
}

std::vector<std::string> ProbeEffect::CallsOf(const std::string& file) {
  std::vector<std::string> calls;
  for (const ProbeCall& c : Log())
    if (c.file == file) calls.push_back(c.what);
  return calls;
}

std::function<void(const ProbeCall&)>& ProbeEffect::Observer() {
  static std::function<void(const ProbeCall&)> observer;
  return observer;
}

void ProbeEffect::Record(const char* what) {
  Log().push_back({what, effectFile, localTime, currentEffect, this});
  // Runs after the append, so the observer finds this call already in the log.
  if (Observer()) Observer()(Log().back());
}

bool ProbeEffect::LayoutReloaded() {
  Record("LayoutReloaded");
  return true;
}

void ProbeEffect::Load() {
  // These copies are taken before Record so that an observer of "Load" can already read them.
  startAtLoad = startTime;
  fileAtLoad = effectFile;
  layoutOwnerAtLoad = layout ? layout->owner : nullptr;
  Record("Load");
}

void ProbeEffect::Update() { Record("Update"); }
void ProbeEffect::Render() { Record("Render"); }
void ProbeEffect::ReloadShaders() { Record("ReloadShaders"); }
