// platform/os/message: message boxes and the one fatal-error exit.
#pragma once

#include <functional>
#include <string>

namespace os {

// Shows an error message box (no owner window) and writes the same caption and
// text to standard error, so a headless run shows it too. Returns when the
// viewer has dismissed the box; with no display (or headless) it returns at once.
void ErrorBox(const std::string& caption, const std::string& text);

// Handler that replaces the box-and-exit of Fatal (tests use it to observe
// the error). It must not return normally: throw, or longjmp. If it returns,
// the process exits with the code anyway.
using FatalHandler = std::function<void(const std::string& caption, const std::string& text, int code)>;
void SetFatalHandler(FatalHandler handler);

// A content error that makes the demo unplayable: ErrorBox, then exit(code).
[[noreturn]] void Fatal(const std::string& caption, const std::string& text, int code);

// Headless runs never show boxes (there is nobody to dismiss them).
void SetBoxesEnabled(bool enabled);

// What a test handler of Fatal throws.
struct FatalError {
  std::string caption;
  std::string text;
  int code;
};

// Installs a handler that throws FatalError (for tests).
void ThrowOnFatal();

}  // namespace os
