// platform/os/debug: the one sink for the player's debug lines.
//
// Every "debug line" of the system (what a Windows build would send to the
// debugger) goes through DebugPrint. By default the lines are dropped; with the
// player's -v option they go to standard error. Tests install a capture sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace os {

using DebugSink = std::function<void(std::string_view line)>;

// Sends one already formatted line (normally ending in "\n") to the sink.
void DebugPrint(std::string_view text);
// printf-style DebugPrint.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes debug lines to standard error (true) or drops them (false, the default).
void SetDebugVerbose(bool verbose);
// Replaces the sink (tests capture lines this way); an empty function restores
// the default stderr-or-nothing sink.
void SetDebugSink(DebugSink sink);

// Formats like printf into a std::string (used by callers that build texts).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace os
