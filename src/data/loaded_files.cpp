// data/loaded_files: registry, preload list and load log.
#include "data/loaded_files.h"

#include <cstdio>

#include "layout/config_store.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"

namespace {
// Remembers which files were loaded, turns a saved list of names back into preload work, and times
// loads into a log. The registry is a sorted map, so the written list has the same order whatever
// order the files were loaded in. The log state starts undecided and is settled by the first
// LogLoadTime call, which reads the configuration, so both the configuration and the log path have
// to be in place before then.
std::map<std::string, int> g_registry;
enum class LogState { kUndecided, kOn, kOff };
LogState g_logState = LogState::kUndecided;
std::string g_logPath = "loadlog.txt";

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }
}  // namespace

uint32_t LoadClockMs() { return os::RealClock().Milliseconds(); }

void RegisterLoadedFile(const std::string& name, int kind) { g_registry.emplace(name, kind); }

const std::map<std::string, int>& LoadedFiles() { return g_registry; }

void WriteLoadedFileList(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  for (const auto& entry : g_registry) std::fprintf(f, "%s\n", entry.first.c_str());
  std::fclose(f);
}

std::vector<PreloadItem> ParsePreloadList(const std::string& text) {
  constexpr size_t kMaxLine = 1023;
  std::vector<PreloadItem> items;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      // Characters beyond the limit are dropped, not carried into another item.
      if (line.size() < kMaxLine) line += c;
      continue;
    }
    // A list written on a system with CR LF line ends must name the same files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PreloadItem item;
    item.name = line;
    // The tests look anywhere in the line: "a.xml" contains ".x" and needs the explicit exclusion,
    // while "a.x.png" sets both flags.
    item.mesh = Contains(line, ".x") && !Contains(line, ".xml") && !Contains(line, "x/plane.x");
    item.image = Contains(line, ".png") || Contains(line, ".jpg");
    if (item.mesh || item.image) items.push_back(std::move(item));
    line.clear();
  }
  return items;
}

void LogLoadTime(const std::string& label, const std::string& name, uint32_t milliseconds) {
  if (g_logState == LogState::kUndecided) {
    bool on = ConfigSwitch("write_load_log", 1);
    g_logState = LogState::kOff;
    if (on) {
      if (FILE* f = std::fopen(g_logPath.c_str(), "w")) {
        std::fputs("LOAD TIME LOG\n\n", f);
        std::fclose(f);
      }
      // Logging counts as on even if the file could not be created; the debug output still gets
      // each line.
      g_logState = LogState::kOn;
    }
  }
  if (g_logState != LogState::kOn) return;
  std::string line = os::Format("%s:%s loaded in %3.3f s\n", label.c_str(), name.c_str(),
                                static_cast<double>(milliseconds) / 1000.0);
  os::DebugPrint(line);
  // Opened and closed for each line, so earlier lines are already written out if a later load ends
  // the program.
  if (FILE* f = std::fopen(g_logPath.c_str(), "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

// A change after the first logged load moves later lines only; the header is not written again.
void SetLoadLogPath(const std::string& path) { g_logPath = path; }

void ResetLoadedFiles() {
  g_registry.clear();
  g_logState = LogState::kUndecided;
  g_logPath = "loadlog.txt";
}
