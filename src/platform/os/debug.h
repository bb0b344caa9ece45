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

// Warnings sit between the fatal boxes and the debug chatter: a file that
// failed to load or was refused, a pass that was skipped. They are always
// shown, one line on standard error ("warning: " + text), and each distinct
// text only once per run, so a file that fails every frame does not flood. A debug
// sink installed with SetDebugSink also receives it, as "warning: " + text + "\n".
void Warning(std::string_view text);
// printf-style Warning (no trailing newline needed).
void Warningf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces where warnings go (tests capture them); empty restores stderr.
void SetWarningSink(DebugSink sink);
// Forgets which warnings were already shown (tests).
void ResetWarnings();

// Formats like printf into a std::string (used by callers that build texts).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace os
