// A program of the build (the player unless told otherwise) as a child process, the one way
// tests start it: in a folder of their choice, with arguments and extra environment,
// standard error into a file, waited for with a limit and killed past it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// The player binary of this build.
std::string PlayerBinary();

class PlayerProcess {
 public:
  struct Launch {
    std::filesystem::path dir;           // the working folder
    std::vector<std::string> args;       // after the program's name
    std::vector<std::string> env;        // NAME=VALUE, over the test's own environment
    std::filesystem::path stderrFile;    // standard error goes here
    std::filesystem::path stdoutFile;    // standard output goes here; empty: /dev/null
    std::string program = PlayerBinary();
    // Above 0: every file the child writes is held to this many bytes (as a full disk would
    // hold it); its standard error then reaches stderrFile through a pipe, which the limit
    // does not touch.
    long fileSizeLimit = 0;
  };

  PlayerProcess() = default;
  explicit PlayerProcess(const Launch& launch) { Start(launch); }
  ~PlayerProcess() { Kill(); }
  PlayerProcess(PlayerProcess&& other) noexcept;
  PlayerProcess& operator=(PlayerProcess&& other) noexcept;
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  void Start(const Launch& launch);
  // Waits up to ms for the end; true when it ended (see the fields below).
  bool Wait(int ms);
  // Waits up to ms, kills a child still running then, and returns Code().
  int Finish(int ms = 120000);
  bool Running() const { return pid_ > 0; }
  void Signal(int sig);
  // Ends a child that is still running (SIGKILL).
  void Kill();
  // Everything the child wrote to standard error (standard output) so far.
  std::string Stderr() const;
  std::string Stdout() const;
  // The exit code, 128 + the signal that ended it, or -1 while it runs.
  int Code() const;

  bool exited = false;  // ended by exit(), with exitCode
  int exitCode = -1;
  int termSignal = 0;   // ended by this signal
  double seconds = 0;   // wall time from start to end

 private:
  Launch launch_;
  pid_t pid_ = -1;
  std::thread stderrCopy_;  // pipe to stderrFile, with a file size limit
  double startedAt_ = 0;
};

// Reads a whole file (empty when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);
