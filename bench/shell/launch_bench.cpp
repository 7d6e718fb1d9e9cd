// The launch of the demo game: from the exec of lumaro to the first picture
// on its window, measured against the goal of 100 ms. Each repetition starts
// lumaro on a copy of the built game folder (build/game) with the preload
// library first_present_shim in front of SDL's present call; the shim notes
// the time of the first present that shows a picture and ends the process.
// lumaro runs as a player starts it (no option of its own is added); a first
// run, not measured, answers the first-start question so the measured runs go
// straight into the game. Video is SDL_VIDEODRIVER's (offscreen when unset),
// audio the dummy device.
//
// Run pinned to one core for stable figures, e.g.
//   taskset -c 2 build/bench/launch_bench --benchmark_repetitions=15
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peer_ratio.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double GoalSeconds = 0.100;

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A copy of the game folder with its own session folders.
struct Game {
  fs::path root;
  fs::path folder;
  std::vector<std::string> environment;  // the process's, with the run's entries

  Game() {
    root = fs::temp_directory_path() / ("tev_launch_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    folder = root / "game";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(fs::path(TEV_BUILD_DIR) / "game")) {
      if (entry.path().filename() == "save") continue;
      fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    const std::vector<std::string> replaced = {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "XDG_DATA_HOME",
                                               "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR", "LD_PRELOAD",
                                               "TEV_BENCH_FIRST_PRESENT"};
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      bool keep = std::none_of(replaced.begin(), replaced.end(),
                               [&](const std::string& name) { return text.rfind(name + "=", 0) == 0; });
      if (keep) environment.push_back(text);
    }
    const char* video = std::getenv("SDL_VIDEODRIVER");
    environment.push_back(std::string("SDL_VIDEODRIVER=") + (video ? video : "offscreen"));
    environment.push_back("SDL_AUDIODRIVER=dummy");
    environment.push_back("XDG_DATA_HOME=" + (root / "appdata").string());
    environment.push_back("XDG_DOCUMENTS_DIR=" + (root / "documents").string());
    environment.push_back("XDG_RUNTIME_DIR=" + root.string());
  }
  ~Game() { fs::remove_all(root); }

  // Runs lumaro to its end (extra entries added to its environment); its
  // exit code, or -1.
  int Run(const std::vector<std::string>& extra, const char* option = nullptr) const {
    std::vector<std::string> entries = environment;
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = (folder / "lumaro").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root / "run.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

const Game& TheGame() {
  static Game game;
  return game;
}

void BM_LaunchToFirstPicture(benchmark::State& state) {
  const Game& game = TheGame();
  static const bool answered = game.Run({}) == 0;  // the first start, not measured
  if (!answered) {
    state.SkipWithError("the first run of the demo failed");
    return;
  }
  const fs::path mark = game.root / "first_present";
  const std::vector<std::string> extra = {"LD_PRELOAD=" + std::string(TEV_FIRST_PRESENT_SHIM),
                                          "TEV_BENCH_FIRST_PRESENT=" + mark.string()};
  // Range 0: as a player starts it (the GPU renderer where GL is had);
  // 1: with /DIB, the software renderer.
  const char* option = state.range(0) == 1 ? "/DIB" : nullptr;
  for (auto _ : state) {
    fs::remove(mark);
    const int64_t start = Now();
    const int code = game.Run(extra, option);
    long long shown = 0;
    std::ifstream(mark) >> shown;
    if (code != 0 || shown <= start) {
      state.SkipWithError("no picture was presented");
      break;
    }
    state.SetIterationTime(double(shown - start) * 1e-9);
  }
}
BENCHMARK(BM_LaunchToFirstPicture)->ArgName("dib")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(15)->Unit(benchmark::kMillisecond);

// Prints the median of the repetitions against the goal.
// With aggregate-only output the repetitions still reach it (they are not
// shown), so the summary is printed either way.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  explicit GoalReporter(bool aggregatesOnly) : aggregatesOnly_(aggregatesOnly) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool repetition = run.run_type == Run::RT_Iteration;
      if (!aggregatesOnly_ || !repetition) shown.push_back(run);
      if (repetition && !run.error_occurred) times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  void PrintGoal() {
    for (auto& [name, times] : times_) {
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      std::printf("\n%s first picture: median %.1f ms (%.1f to %.1f over %zu runs); goal %.0f ms, median / goal %.2f\n",
                  name.c_str(), median, times.front(), times.back(), times.size(), GoalSeconds * 1e3,
                  median / (GoalSeconds * 1e3));
    }
  }

 private:
  bool aggregatesOnly_;
  std::map<std::string, std::vector<double>> times_;  // by benchmark; milliseconds, its unit
};

}  // namespace

int main(int argc, char** argv) {
  const bool aggregatesOnly = bench::TakeAggregatesOnly(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter(aggregatesOnly);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGoal();
  benchmark::Shutdown();
  return 0;
}
