// platform/os/debug: debug-line sink.
#include "platform/os/debug.h"

#include <cstdarg>
#include <cstdio>
#include <set>

namespace os {
namespace {
// Formats debug lines and warnings and routes them to replaceable sinks or standard error. The
// printf-style functions build the whole string first, then pass it to the plain-text ones. A
// warning must also get past a set of texts already shown.
bool g_verbose = false;
DebugSink g_sink;
DebugSink g_warningSink;
std::set<std::string, std::less<>>& ShownWarnings() {
  static std::set<std::string, std::less<>> shown;
  return shown;
}

// Measures with one vsnprintf, then writes with a second; each pass uses up its va_list, so the
// first takes a copy. "%d" with 42 gives n = 2, and the second call may write 3 bytes, terminator
// included. An empty result or a format error returns an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}
}  // namespace

void DebugPrint(std::string_view text) {
  if (g_sink) {
    g_sink(text);
    return;
  }
  if (g_verbose) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

void DebugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  DebugPrint(line);
}

void SetDebugVerbose(bool verbose) { g_verbose = verbose; }
void SetDebugSink(DebugSink sink) { g_sink = std::move(sink); }

void Warning(std::string_view text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Inserting before any output means a sink that raises the same warning again returns here
  // instead of recursing.
  if (!ShownWarnings().insert(line).second) return;
  // A captured debug stream (tests) sees the warning in its place among the debug lines;
  // the default stream does not, so -v does not print it twice.
  if (g_sink) g_sink("warning: " + line + "\n");
  if (g_warningSink) {
    g_warningSink(line);
    return;
  }
  std::fprintf(stderr, "warning: %s\n", line.c_str());
  std::fflush(stderr);
}

void Warningf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  Warning(line);
}

void SetWarningSink(DebugSink sink) { g_warningSink = std::move(sink); }
void ResetWarnings() { ShownWarnings().clear(); }

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

}  // namespace os
