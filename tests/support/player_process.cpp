/*
 * Runs a child process and collects its output and its end. Start builds argv and the environment,
 * forks and execs; Wait polls for the end and is the one place that reaps the child and fills the
 * result fields, which Finish, Kill and Code rely on. A pid_ above 0 means a child not yet reaped.
 * With a file size limit, a thread copies the child's standard error from a pipe into the file,
 * and it must be joined before the object is reused or destroyed.
 */
#include "support/player_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The '=' must follow the name directly: "HOMEDIR=/x" does not name HOME, since its character 4 is
// 'D'.
bool Names(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

std::string PlayerBinary() { return DP_PLAYER; }

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PlayerProcess::PlayerProcess(PlayerProcess&& other) noexcept { *this = std::move(other); }

PlayerProcess& PlayerProcess::operator=(PlayerProcess&& other) noexcept {
  if (this != &other) {
    // The old child and its copy thread must be gone first: assigning to a joinable std::thread
    // ends the program.
    Kill();
    launch_ = std::move(other.launch_);
    // With -1 left behind, the moved-from object's destructor does not kill the child that now
    // belongs here.
    pid_ = std::exchange(other.pid_, -1);
    stderrCopy_ = std::move(other.stderrCopy_);
    startedAt_ = other.startedAt_;
    exited = other.exited;
    exitCode = other.exitCode;
    termSignal = other.termSignal;
    seconds = other.seconds;
  }
  return *this;
}

void PlayerProcess::Start(const Launch& launch) {
  Kill();
  launch_ = launch;
  exited = false;
  exitCode = -1;
  termSignal = 0;
  seconds = 0;
  std::vector<std::string> argv = {launch.program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  // The caller's entries first, then silent audio and, for sanitizer builds, no leak report:
  // the player draws through Mesa, which keeps allocations for the life of the process.
  std::vector<std::string> envs = launch.env;
  // The first entry for a name wins, so the order of the add calls is the order of precedence:
  // caller, then the defaults here, then the test's environment.
  auto add = [&envs](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const std::string& x : envs)
      if (Names(x, name)) return;
    envs.push_back(entry);
  };
  add("SDL_AUDIODRIVER=dummy");
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A value of "a=1" in the test's environment becomes "a=1:detect_leaks=0"; the loop below then
  // skips the original entry.
  add(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  for (char** e = environ; *e; ++e) add(*e);
  // Everything the child needs is made before the fork: test threads may hold locks (the
  // allocator's) that the child would never see released.
  std::vector<char*> rawArgs, rawEnv;
  // These pointers look into the strings of argv and envs, so neither vector may change from here
  // to execve.
  for (std::string& a : argv) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  for (std::string& e : envs) rawEnv.push_back(e.data());
  rawEnv.push_back(nullptr);
  const std::string dir = launch.dir.string(), err = launch.stderrFile.string();
  const std::string out = launch.stdoutFile.empty() ? std::string("/dev/null") : launch.stdoutFile.string();
  int pipeFds[2] = {-1, -1};
  const bool limited = launch.fileSizeLimit > 0;
  if (limited) {
    ASSERT_EQ(pipe(pipeFds), 0) << "no pipe";
  }
  const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit), static_cast<rlim_t>(launch.fileSizeLimit)};
  startedAt_ = Now();
  pid_ = fork();
  if (pid_ == 0) {
    // The codes 125, 126 and 127 tell a failed limit, chdir or execve apart. _exit skips the exit
    // handlers and stream buffers inherited from the test.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (limited) {
      dup2(pipeFds[1], 2);
      close(pipeFds[0]);
      close(pipeFds[1]);
    } else {
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
    }
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o >= 0) dup2(o, 1);
    // The limit survives execve. A write past it raises SIGXFSZ, which ends a child that neither
    // handles nor ignores it.
    if (limited && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    execve(rawArgs[0], rawArgs.data(), rawEnv.data());
    _exit(127);
  }
  if (limited) {
    // While the parent held this write end open, read would never report the end of the pipe and
    // the join in Wait would hang.
    close(pipeFds[1]);
    // The thread captures its values and not `this`, so the object can be moved while it runs.
    stderrCopy_ = std::thread([fd = pipeFds[0], err] {
      std::ofstream file(err, std::ios::binary);
      char buffer[4096];
      // Flushing each chunk lets Stderr() show output while the child still runs.
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) file.write(buffer, n).flush();
      close(fd);
    });
  }
  ASSERT_GT(pid_, 0) << "fork failed";
}

bool PlayerProcess::Wait(int ms) {
  if (pid_ <= 0) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so Wait(0) is a single check without sleeping.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // After reaping, the system may reuse the pid; -1 keeps Signal and Kill away from it.
      pid_ = -1;
      seconds = Now() - startedAt_;
      exited = WIFEXITED(status);
      exitCode = exited ? WEXITSTATUS(status) : -1;
      termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      // The pipe ends with the child, so the copy has all of its standard error.
      if (stderrCopy_.joinable()) stderrCopy_.join();
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int PlayerProcess::Finish(int ms) {
  if (!Wait(ms)) {
    ADD_FAILURE() << launch_.program << " still ran after " << ms << " ms and was killed";
    // Kill reaps the child too, so Code() then normally gives 137 (128 + SIGKILL's 9).
    Kill();
  }
  return Code();
}

void PlayerProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void PlayerProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait(5000);
  }
  // Also covers a thread left over when fork failed, where there is no pid to wait for.
  if (stderrCopy_.joinable()) stderrCopy_.join();
}

std::string PlayerProcess::Stderr() const { return ReadFileText(launch_.stderrFile); }

std::string PlayerProcess::Stdout() const {
  return launch_.stdoutFile.empty() ? std::string() : ReadFileText(launch_.stdoutFile);
}

int PlayerProcess::Code() const {
  if (exited) return exitCode;
  if (termSignal) return 128 + termSignal;
  return -1;
}
