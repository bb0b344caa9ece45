// The real player binary as a child process, for tests: a scratch demo
// folder, start, wait with a limit, signals, and what it wrote on stderr.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/player_process.h"

class PlayerRun {
 public:
  // A fresh scratch folder holding a playable minimal demo: config.xml (with
  // `configExtra` inside <config>), an empty timeline, the sample's music
  // and plane.
  explicit PlayerRun(const std::string& configExtra = "");
  ~PlayerRun();
  const std::filesystem::path& Dir() const { return dir_; }
  // Writes a file below the folder (directories made as needed).
  void Write(const std::string& name, const std::string& bytes);

  // Starts the player in the folder with --headless and these arguments;
  // extra environment entries are NAME=VALUE.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Waits up to ms for the end; true when it ended (see below for how).
  bool Wait(int ms) { return process_.Wait(ms); }
  // Waits up to ms for a file below the folder to appear while the player runs.
  bool WaitForFile(const std::string& name, int ms);
  void Signal(int sig);
  // Ends a player that is still running (SIGKILL).
  void Kill();
  // Everything the player wrote to standard error so far.
  std::string Stderr() const;

  // How the player ended, as its process holds it.
  bool Exited() const { return process_.exited; }  // ended by exit(), with ExitCode()
  int ExitCode() const { return process_.exitCode; }
  int TermSignal() const { return process_.termSignal; }  // ended by this signal

 private:
  std::filesystem::path dir_;
  PlayerProcess process_;
};
