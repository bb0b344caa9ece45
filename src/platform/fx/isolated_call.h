// platform/fx/isolated_call: running a piece of work where its crash cannot end the player.
//
// The HLSL compiler library is outside code that real effect files have been seen to crash
// (a segmentation fault deep in its front end) or to keep busy for a very long time. Work
// handed to RunIsolated runs in a forked child process that writes its result to a pipe;
// the parent reads it with a deadline. A crash, a non-zero exit or a timeout comes back as
// a failure with a readable reason, and the child is always reaped.
#pragma once

#include <functional>
#include <string>

namespace fx {

// How long compiling one effect file may take before it is stopped.
constexpr int kCompileTimeoutMs = 10000;

enum class IsolatedStatus { Ok, Crashed, TimedOut, Failed };

struct IsolatedResult {
  IsolatedStatus status = IsolatedStatus::Failed;
  std::string output;  // what the work returned (only with Ok)
  std::string reason;  // "killed by signal 11 (Segmentation fault)", "stopped after 10 s", ...
};

// Runs `work` in a child process and hands back the bytes it returned. With `isolate`
// false (what a benchmark of the compile itself or a single-process tool asks for) the
// work runs in this process, with no deadline.
IsolatedResult RunIsolated(const std::function<std::string()>& work, int timeoutMs, bool isolate = true);

}  // namespace fx
