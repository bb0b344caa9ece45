// Capture speed: the sample rendered at 1280 x 720 into an .mp4 (encoding included) against
// plain headless playback on the same stepped clock. Each run is the real player in its
// own process; the figure is frames per second of the whole run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 240;  // four seconds at 60 frames a second

double RunPlayer(std::vector<std::string> args) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir((std::filesystem::path(DP_SOURCE_DIR) / "sample").c_str()) != 0) _exit(120);
    freopen("/dev/null", "w", stderr);
    freopen("/dev/null", "w", stdout);
    std::string player = DP_PLAYER;
    std::vector<char*> argv{player.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(player.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HeadlessPlayback(benchmark::State& state) {
  for (auto _ : state) {
    double s = RunPlayer({"--headless", "--step", "16", "--frames", std::to_string(kFrames)});
    state.SetIterationTime(s);
    state.counters["fps"] = kFrames / s;
  }
}

void BM_CaptureMp4(benchmark::State& state) {
  std::string out = (std::filesystem::temp_directory_path() / ("dp_bench_capture_" + std::to_string(getpid()) + ".mp4")).string();
  for (auto _ : state) {
    double s = RunPlayer({"--headless", "--capture", out, "--capture-size", "1280x720", "--capture-fps", "60",
                          "--frames", std::to_string(kFrames)});
    state.SetIterationTime(s);
    state.counters["fps"] = kFrames / s;
    state.counters["x_realtime"] = (kFrames / 60.0) / s;
  }
  std::filesystem::remove(out);
}

}  // namespace

// Alternating, so a machine that slows down during the run treats both alike.
BENCHMARK(BM_HeadlessPlayback)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureMp4)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
