// Loading FFmpeg's five libraries as the engine does (a trial of the dynamic
// loader in a throwaway process, then one object a step from the files it
// found) against a plain dlopen of each name, by the wall clock. Each
// iteration is a fresh process (library_load_probe), since a library once
// loaded stays; the time is the probe's own, from before the load to after
// it, so the process's start and end count for neither. The trial runs
// beside the steps: pinned to one processor, the two take turns.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "peer_ratio.h"

extern char** environ;

namespace {

constexpr double GoalTimeRatio = 1.2;
// The runs' names as the library reports them.
constexpr const char* EngineName = "library_load/engine-steps/iterations:15/manual_time";
constexpr const char* PlainName = "library_load/plain-dlopen/iterations:15/manual_time";

// The probe's time for one load, in seconds, or nothing when it failed.
std::optional<double> RunProbe(const char* mode) {
  const std::string probe = std::string(TEV_BENCH_DIR) + "/library_load_probe";
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe[0]);
  char* arguments[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, probe.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  std::string output;
  char chunk[64];
  for (ssize_t got; spawned == 0 && (got = ::read(pipe[0], chunk, sizeof(chunk))) > 0;) output.append(chunk, size_t(got));
  ::close(pipe[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return std::strtod(output.c_str(), nullptr) / 1e9;
}

void Load(benchmark::State& state, const char* mode) {
  for (auto _ : state) {
    const std::optional<double> seconds = RunProbe(mode);
    if (!seconds) {
      state.SkipWithError("the probe failed");
      break;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Load, engine, "engine")
    ->Name("library_load/engine-steps")
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, plain, "plain")
    ->Name("library_load/plain-dlopen")
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

void PrintTimeRatio(const bench::PeerRatioReporter& reporter) {
  const std::optional<bench::Ratio> ratio = reporter.RatioOf(EngineName, PlainName);
  if (!ratio || ratio->median <= 0 || ratio->low <= 0) return;
  const double median = 1 / ratio->median;
  std::printf("\nratio (time / plain dlopen's time, wall clock, lower is faster; median [lowest-highest]):\n");
  std::printf("  %-44s %-36s %7.3f", "library_load/engine-steps", "library_load/plain-dlopen", median);
  if (ratio->repetitions > 1)
    std::printf("  [%.3f-%.3f] %d repetitions", 1 / ratio->high, 1 / ratio->low, ratio->repetitions);
  std::printf("  goal <= %.1f: %s\n", GoalTimeRatio, median <= GoalTimeRatio ? "met" : "not met");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return bench::RunWithPeerRatios(argc, argv, {}, PrintTimeRatio); }
