// A scratch demo folder played by the player binary.
#include "support/player_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

// Sets up a throwaway demo folder, runs the player in it as a child process and removes it
// afterwards. The constructor puts the plane, a config and a timeline without effects there, and
// Write adds or replaces files. Start puts --headless before the caller's arguments and sends
// standard error to a file in the same folder; waiting, signals and killing go through process_.
PlayerRun::PlayerRun(const std::string& configExtra) {
  std::string pattern = (fs::temp_directory_path() / "dp_player_XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern holds the real folder name only after this call.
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

// The child is killed before its folder is removed, and the error_code form keeps a failed removal
// from throwing out of the destructor.
PlayerRun::~PlayerRun() {
  Kill();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void PlayerRun::Write(const std::string& name, const std::string& bytes) {
  fs::path p = dir_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void PlayerRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  PlayerProcess::Launch launch;
  launch.dir = dir_;
  launch.args = {"--headless"};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.env = env;
  launch.stderrFile = dir_ / "stderr.txt";
  process_.Start(launch);
}

bool PlayerRun::WaitForFile(const std::string& name, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(dir_ / name)) return true;
    // The player may write the file and end just after the check above, so its end calls for one
    // last look.
    if (!process_.Running() || Wait(0)) return fs::exists(dir_ / name);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void PlayerRun::Signal(int sig) { process_.Signal(sig); }

void PlayerRun::Kill() {
  process_.Kill();
}

std::string PlayerRun::Stderr() const { return process_.Stderr(); }
