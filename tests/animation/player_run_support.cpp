// The player binary as a child process.
#include "player_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

// Builds a scratch folder that holds what the player needs: the sample mesh, a config and a
// timeline with nothing to draw. The text in configExtra goes in just before the closing tag, so a
// test can add elements of its own. No process runs until Start.
PlayerRun::PlayerRun(const std::string& configExtra) {
  // mkdtemp replaces the six X characters in place, so the name has to sit in a writable string,
  // and dir_ is taken from it afterwards.
  std::string pattern = (fs::temp_directory_path() / "dp_player_XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no scratch folder";
  dir_ = pattern;
  const fs::path sample = fs::path(DP_SOURCE_DIR) / "sample";
  fs::create_directories(dir_ / "x");
  fs::copy_file(sample / "x" / "plane.x", dir_ / "x" / "plane.x");
  Write("config.xml",
        "<config>\n"
        "  <timeline_file>timeline.txt</timeline_file>\n"
        "  <music_file>" + (sample / "music.ogg").string() + "</music_file>\n"
        "  <start_time>0</start_time><end_time>600</end_time>\n"
        "  <rewind_speed_fast>8</rewind_speed_fast><rewind_speed_slow>0.25</rewind_speed_slow>\n"
        "  <windowres>64,36</windowres><fullscreen>0</fullscreen><dialog>0</dialog>\n"
        "  <music_volume>0</music_volume>\n" + configExtra + "\n</config>\n");
  Write("timeline.txt", "// nothing to draw\n");
}

// The child is killed and reaped first, so it no longer writes into the folder being removed. The
// error_code overload keeps remove_all from throwing out of a destructor.
PlayerRun::~PlayerRun() {
  Kill();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The name is relative to the scratch folder and may contain subfolders. The temporary stream
// closes at the end of its statement, so the bytes are on file when Write returns.
void PlayerRun::Write(const std::string& name, const std::string& bytes) {
  fs::path p = dir_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void PlayerRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {DP_PLAYER, "--headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Everything the child needs is made before the fork: test threads may
  // hold locks (the allocator's) that the child would never see released.
  std::vector<std::string> envs = env;
  envs.push_back("SDL_AUDIODRIVER=dummy");
  // The player draws through Mesa, which keeps allocations for the life of
  // the process; in sanitizer builds they are not the player's leaks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and the leak switch is appended, as in "a=1:detect_leaks=0".
  envs.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    // Comparing the name together with its "=" keeps PATH from matching PATHEXT. Inherited
    // variables give way to those set here or by the caller.
    for (const std::string& x : envs) overridden |= x.compare(0, name.size() + 1, name + "=") == 0;
    if (!overridden) envs.push_back(entry);
  }
  // These arrays point into the strings of argv and envs, which must not change from here to the
  // execve call. Both end with the null pointer execve requires.
  std::vector<char*> rawArgs, rawEnv;
  for (std::string& a : argv) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  for (std::string& e : envs) rawEnv.push_back(e.data());
  rawEnv.push_back(nullptr);
  std::string err = (dir_ / "stderr.txt").string();
  std::string dir = dir_.string();
  pid_ = fork();
  if (pid_ == 0) {
    // A failing child leaves through _exit, which skips the exit handlers and stream buffers it
    // inherited from the test process.
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execve(rawArgs[0], rawArgs.data(), rawEnv.data());
    _exit(127);
  }
  ASSERT_GT(pid_, 0) << "fork failed";
}

// Polls without blocking, and looks at the child before the clock, so Wait(0) still checks once.
// Returns true at once when no child is running.
bool PlayerRun::Wait(int ms) {
  if (pid_ <= 0) return true;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the process id may be given to another process, so Signal and Kill must not
      // use it again.
      pid_ = -1;
      exited = WIFEXITED(status);
      // A child ended by SIGKILL gives exited false, exitCode -1 and termSignal 9.
      exitCode = exited ? WEXITSTATUS(status) : -1;
      termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool PlayerRun::WaitForFile(const std::string& name, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(dir_ / name)) return true;
    // The child may have written the file between the check above and its end, so a finished child
    // gets one last look.
    if (pid_ <= 0 || Wait(0)) return fs::exists(dir_ / name);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void PlayerRun::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void PlayerRun::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Waiting after the signal reaps the child, so no zombie is left behind.
  Wait(5000);
}

std::string PlayerRun::Stderr() const {
  std::ifstream in(dir_ / "stderr.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
