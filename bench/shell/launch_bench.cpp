// Start-up to the first picture: from the exec of a program to the first
// picture on its window, for lumaro and for two floor programs, all run the
// same way in the same run:
//   launch/floor-software  the least an SDL2 program does to show its first
//                          software frame (floor_software.cpp)
//   launch/floor-gl        the same for its first textured GL frame
//                          (floor_gl.cpp)
//   launch/floor-ffmpeg-load
//                          FFmpeg's bare load: a program that only dlopens
//                          the five libraries by their names
//                          (floor_ffmpeg_load.cpp), from its exec to the last
//                          one in
//   launch/image-dib       lumaro with /DIB on a game whose first picture is
//                          an image (the demo's data with the script of
//                          launch_image.asm)
//   launch/image-gpu       the same game with /DX: the GPU renderer, even on a
//                          GL that draws with the processor
//   launch/image-dib-no-movie
//                          the image game without the demo's movie archive:
//                          its folders hold no movie, so FFmpeg is not loaded
//                          ahead beside its start
//   launch/demo-dib        the demo game with /DIB: its opening movie comes
//                          first, so its start also loads FFmpeg (on a worker
//                          thread from the start on, as its folders hold the
//                          movie)
// and, from a mark to the first picture, a movie's first picture:
//   launch/movie-dib       lumaro with /DIB on a game that waits a moment (its
//                          movie libraries loaded ahead and their decoders
//                          opened once meanwhile, as in a game whose movie
//                          comes after its first pictures), marks and
//                          plays the demo's movie (launch_movie.asm): the time
//                          from its movie_play to the movie's first picture
//   launch/movie-libav     the plain libavformat path, the movie floor
//                          (floor_movie.cpp): from its mark, open the same
//                          movie with libavformat's own settings, decode its
//                          first picture, scale it to the window and show it
// Each repetition starts the program with the preload library
// first_present_shim in front of SDL's present calls; the shim notes the time
// of the first present that shows a picture (and of the mark, a rename onto
// "mark.ini") and ends the process (the FFmpeg load floor, which shows
// nothing, notes its own time in the same file, without the shim). lumaro runs
// as a player starts it, on a copy of its game folder; a first start of each
// kind, not measured, answers the first-start question and writes
// "system.dat", so every measured start opens in the mode kept there, as a
// player's later starts do. Video is SDL_VIDEODRIVER's (offscreen when
// unset), audio the dummy device.
//
// The runs are not pinned to one processor: the program widens its own
// processor set to every processor before it starts any (the engine's threads
// and the GL driver's run side by side, as on a player's machine). The
// repetitions are interleaved (random interleaving is on unless the command
// line says otherwise). At the end each goal's ratio is printed: the median
// time of the subject over the median time of its floor, with the lowest and
// highest ratio of one repetition's pair. Two of them weigh the first
// picture against what the machine allows:
//   image-first  launch/image-dib over the software floor plus two frames of
//                the game's 60 Hz loop;
//   movie-first  launch/demo-dib over the longer of that and FFmpeg's bare
//                load (the two can go side by side), plus the plain decode of
//                the movie's first picture (launch/movie-libav).
// And one weighs what the load ahead costs the start beside it:
// launch/image-dib over launch/image-dib-no-movie.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "peer_ratio.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A folder of the run's own with the session folders lumaro needs, the
// environment every program gets, and the copies of the game folders.
struct Session {
  fs::path root;
  std::vector<std::string> environment;  // the process's, with the run's entries

  Session() {
    root = fs::temp_directory_path() / ("tev_launch_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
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
  ~Session() { fs::remove_all(root); }

  // A copy of the built game folder (without its saves, and without its
  // movies when asked); script.pac replaced by the given one when named.
  fs::path CopyGame(const std::string& name, const fs::path& script = {}, bool movies = true) const {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(fs::path(TEV_BUILD_DIR) / "game")) {
      if (entry.path().filename() == "save") continue;
      if (!movies && entry.path().filename() == "movie.pac") continue;
      if (!script.empty() && entry.path().filename() == "script.pac") continue;
      fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    if (!script.empty()) fs::copy_file(script, folder / "script.pac");
    return folder;
  }

  // Runs a program to its end (extra entries added to its environment); its
  // exit code, or -1.
  int Run(const fs::path& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& extra) const {
    std::vector<std::string> entries = environment;
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string path = program.string();
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root / "run.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

const Session& TheSession() {
  static Session session;
  return session;
}

// The file whose renaming marks the start of a measure from a mark.
constexpr const char* MarkName = "mark.ini";

// One kind of start: a program and its arguments.
struct Start {
  fs::path program;
  std::vector<std::string> arguments;
  bool fromMark = false;  // timed from the mark, not from the exec
  bool shim = true;       // run with the first-present shim (else it notes its own time)
  bool answered = false;  // its first start (not measured) ran to its end
};

// The starts by benchmark name, made once.
std::map<std::string, Start>& Starts() {
  static std::map<std::string, Start> starts = [] {
    const Session& session = TheSession();
    const fs::path launch(TEV_LAUNCH_DIR);
    const fs::path image = session.CopyGame("image", launch / "image_script.pac");
    const fs::path imageNoMovie = session.CopyGame("image_no_movie", launch / "image_script.pac", false);
    const fs::path movie = session.CopyGame("movie", launch / "movie_script.pac");
    const fs::path demo = session.CopyGame("demo");
    const std::string floorMark = (session.root / MarkName).string();
    std::map<std::string, Start> made;
    made["launch/floor-software"] = {launch / "launch_floor_software", {}};
    made["launch/floor-gl"] = {launch / "launch_floor_gl", {}};
    made["launch/floor-ffmpeg-load"] = {launch / "launch_floor_ffmpeg_load", {}, false, false};
    made["launch/image-dib"] = {image / "lumaro", {"/DIB"}};
    made["launch/image-gpu"] = {image / "lumaro", {"/DX"}};
    made["launch/image-dib-no-movie"] = {imageNoMovie / "lumaro", {"/DIB"}};
    made["launch/demo-dib"] = {demo / "lumaro", {"/DIB"}};
    made["launch/movie-dib"] = {movie / "lumaro", {"/DIB"}, true};
    made["launch/movie-libav"] = {launch / "launch_floor_movie", {TEV_DEMO_MOVIE, floorMark}, true};
    // The first start of each kind: it answers the first-start question,
    // writes "system.dat" and brings every file it reads into memory.
    for (auto& [name, start] : made) start.answered = session.Run(start.program, start.arguments, {}) == 0;
    return made;
  }();
  return starts;
}

void Launch(benchmark::State& state, const std::string& name) {
  const Session& session = TheSession();
  const Start& start = Starts()[name];
  if (!start.answered) {
    state.SkipWithError("the first start did not run to its end");
    return;
  }
  const fs::path mark = session.root / "first_present";
  std::vector<std::string> extra = {"TEV_BENCH_FIRST_PRESENT=" + mark.string(),
                                    std::string("TEV_BENCH_MARK=") + MarkName};
  if (start.shim) extra.push_back("LD_PRELOAD=" + std::string(TEV_FIRST_PRESENT_SHIM));
  for (auto _ : state) {
    fs::remove(mark);
    const int64_t begun = Now();
    const int code = session.Run(start.program, start.arguments, extra);
    long long shown = 0, marked = 0;
    std::ifstream(mark) >> shown >> marked;
    if (code != 0 || shown <= begun) {
      state.SkipWithError("no picture was presented");
      break;
    }
    if (start.fromMark && (marked < begun || marked > shown)) {
      state.SkipWithError("no mark before the picture");
      break;
    }
    state.SetIterationTime(double(shown - (start.fromMark ? marked : begun)) * 1e-9);
  }
}

constexpr int Repetitions = 15;

#define TEV_LAUNCH_BENCHMARK(name)                                                                   \
  BENCHMARK_CAPTURE(Launch, name, std::string(name))                                                 \
      ->Name(name)                                                                                   \
      ->UseManualTime()                                                                              \
      ->Iterations(1)                                                                                \
      ->Repetitions(Repetitions)                                                                     \
      ->Unit(benchmark::kMillisecond)

TEV_LAUNCH_BENCHMARK("launch/floor-software");
TEV_LAUNCH_BENCHMARK("launch/floor-gl");
TEV_LAUNCH_BENCHMARK("launch/floor-ffmpeg-load");
TEV_LAUNCH_BENCHMARK("launch/image-dib");
TEV_LAUNCH_BENCHMARK("launch/image-dib-no-movie");
TEV_LAUNCH_BENCHMARK("launch/image-gpu");
TEV_LAUNCH_BENCHMARK("launch/demo-dib");
TEV_LAUNCH_BENCHMARK("launch/movie-dib");
TEV_LAUNCH_BENCHMARK("launch/movie-libav");

// One frame of the game's loop at its 60 Hz, in milliseconds.
constexpr double FrameMs = 1000.0 / 60;

// The peer of a goal made from its floors' times (of one repetition, or
// their medians), in the order the goal names them: one floor alone,
double Alone(const double* times) { return times[0]; }
// A floor program's first picture, had it run two frames of a game's loop
// first.
double PlusTwoFrames(const double* times) { return times[0] + 2 * FrameMs; }
// A movie's first picture as soon as the machine allows: the window (the
// software floor and two frames) and FFmpeg's bare load side by side, then
// the plain decode of the picture.
double MovieFirst(const double* times) { return std::max(times[0] + 2 * FrameMs, times[1]) + times[2]; }

// A subject against its peer, named peerName in the report; the peer is made
// of the floors' times. limit is the goal for the ratio of their times (0:
// none, the ratio is told only).
struct Goal {
  const char* subject;
  std::vector<const char*> floors;
  double (*peer)(const double* times);
  const char* peerName;
  double limit;
};
const Goal Goals[] = {
    {"launch/image-dib", {"launch/floor-software"}, Alone, "launch/floor-software", 2.0},
    {"launch/image-gpu", {"launch/floor-gl"}, Alone, "launch/floor-gl", 1.5},
    {"launch/demo-dib", {"launch/floor-software"}, Alone, "launch/floor-software", 2.5},
    {"launch/movie-dib", {"launch/movie-libav"}, Alone, "launch/movie-libav", 1.2},
    // The first picture against what the machine allows.
    {"launch/image-dib", {"launch/floor-software"}, PlusTwoFrames, "floor-software+2frames", 1.2},
    {"launch/demo-dib",
     {"launch/floor-software", "launch/floor-ffmpeg-load", "launch/movie-libav"},
     MovieFirst,
     "max(floor-software+2frames,floor-ffmpeg-load)+movie-libav",
     1.6},
    // What loading FFmpeg ahead, beside the start, costs the start.
    {"launch/image-dib", {"launch/image-dib-no-movie"}, Alone, "launch/image-dib-no-movie", 1.1},
};

// Keeps every repetition's time (manual time, milliseconds) and prints the
// medians and each goal's ratio of times at the end. With aggregate-only
// output the repetitions still reach it (they are not shown).
class LaunchReporter : public benchmark::ConsoleReporter {
 public:
  explicit LaunchReporter(bool aggregatesOnly) : aggregatesOnly_(aggregatesOnly) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool repetition = run.run_type == Run::RT_Iteration;
      if (!aggregatesOnly_ || !repetition) shown.push_back(run);
      if (repetition && !run.error_occurred)
        times_[NameOf(run)][run.repetition_index] = run.GetAdjustedRealTime();
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void PrintSummary() const {
    std::printf("\nfirst picture (milliseconds from the exec, the movie-* from their mark; median "
                "[lowest-highest]):\n");
    for (const auto& [name, times] : times_) {
      std::vector<double> sorted;
      for (const auto& [index, time] : times) sorted.push_back(time);
      std::sort(sorted.begin(), sorted.end());
      std::printf("  %-24s %8.1f  [%.1f-%.1f] %zu runs\n", name.c_str(), Median(sorted), sorted.front(),
                  sorted.back(), sorted.size());
    }
    std::printf(
        "\nratios (time / floor's time, lower is faster; median [lowest-highest of one repetition's pair];"
        " a frame is %.1f ms):\n",
        FrameMs);
    for (const Goal& goal : Goals) {
      auto subject = times_.find(goal.subject);
      std::vector<const std::map<int64_t, double>*> floors;
      for (const char* name : goal.floors)
        if (auto floor = times_.find(name); floor != times_.end()) floors.push_back(&floor->second);
      if (subject == times_.end() || floors.size() != goal.floors.size()) continue;
      // The peer from the floors' medians, and one for each repetition that
      // every floor ran.
      std::vector<double> medians;
      for (const auto* floor : floors) {
        std::vector<double> sorted;
        for (const auto& [index, time] : *floor) sorted.push_back(time);
        std::sort(sorted.begin(), sorted.end());
        medians.push_back(Median(sorted));
      }
      std::vector<double> subjectTimes, pairs;
      for (const auto& [index, time] : subject->second) {
        subjectTimes.push_back(time);
        std::vector<double> same;
        for (const auto* floor : floors)
          if (auto found = floor->find(index); found != floor->end()) same.push_back(found->second);
        if (same.size() != floors.size()) continue;
        const double peer = goal.peer(same.data());
        if (peer > 0) pairs.push_back(time / peer);
      }
      std::sort(subjectTimes.begin(), subjectTimes.end());
      std::sort(pairs.begin(), pairs.end());
      const double peerMedian = goal.peer(medians.data());
      if (peerMedian <= 0 || pairs.empty()) continue;
      const double ratio = Median(subjectTimes) / peerMedian;
      std::printf("  %-24s %-26s %7.3f  [%.3f-%.3f] %zu repetitions", goal.subject, goal.peerName, ratio,
                  pairs.front(), pairs.back(), pairs.size());
      if (goal.limit > 0)
        std::printf("  goal <= %.1f: %s", goal.limit, ratio <= goal.limit ? "met" : "not met");
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  static std::string NameOf(const Run& run) {
    // The run's name without the settings Google Benchmark appends.
    std::string name = run.run_name.function_name;
    return name;
  }
  static double Median(const std::vector<double>& sorted) {
    const size_t n = sorted.size();
    return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

  bool aggregatesOnly_;
  std::map<std::string, std::map<int64_t, double>> times_;  // by benchmark, by repetition; milliseconds
};

// Every processor this machine has online, for this process and the programs
// it starts.
void Unpin() {
  cpu_set_t all;
  CPU_ZERO(&all);
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  for (long cpu = 0; cpu < count && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  if (sched_setaffinity(0, sizeof(all), &all) != 0) std::perror("launch_bench: the processor set stays as it was");
  cpu_set_t now;
  CPU_ZERO(&now);
  if (sched_getaffinity(0, sizeof(now), &now) == 0)
    std::printf("launch_bench: runs on %d of %ld processors (not pinned)\n", CPU_COUNT(&now), count);
}

}  // namespace

int main(int argc, char** argv) {
  Unpin();
  const bool aggregatesOnly = bench::TakeAggregatesOnly(argc, argv);
  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  const bool interleaveGiven = std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
    return std::strncmp(argument, "--benchmark_enable_random_interleaving", 38) == 0;
  });
  if (!interleaveGiven) arguments.insert(arguments.begin() + 1, interleave);
  int count = int(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  LaunchReporter reporter(aggregatesOnly);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
