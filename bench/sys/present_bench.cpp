// Presenting a finished frame through a window: presentFrame on the
// producing side and the UI thread's showing of it (here the same thread),
// against one memcpy of the same frame. The window is offscreen unless
// SDL_VIDEODRIVER says otherwise. Cases:
//   present/1920x1080            a picture that covers the client area 1:1
//   present/1440x1080-pillarbox  a 4:3 picture 1:1 in the middle of a 16:9
//                                client area, black bars beside it
//   present/memcpy-1920x1080     the peer: one memcpy of a 1920x1080 frame
// It ends with each case's time over memcpy's time (CPU time; the median of
// the repetitions and the lowest and highest ratio of one repetition's pair),
// against the goal of 1.5: one copy of the frame and little besides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer_ratio.h"
#include "sys/window.h"
#include "sys/window_present.h"

namespace {

constexpr int32_t ClientWidth = 1920;
constexpr int32_t ClientHeight = 1080;

// The window of the benchmarks, made on this thread (the UI thread).
sys::Window* TheWindow() {
  static sys::Window* window = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!sys::videoInit()) return static_cast<sys::Window*>(nullptr);
    sys::WindowDesc desc;
    desc.clientWidth = ClientWidth;
    desc.clientHeight = ClientHeight;
    return sys::windowCreate(desc);
  }();
  return window;
}

void Present(benchmark::State& state, int32_t width, int32_t height) {
  sys::Window* window = TheWindow();
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<uint32_t> picture(size_t(width) * height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  const int32_t left = (ClientWidth - width) / 2, top = (ClientHeight - height) / 2;
  const sys::Rect destination{left, top, left + width, top + height};
  for (auto _ : state) {
    if (sys::presentFrame(window, picture.data(), width, height, width, destination, sys::PresentScale::Nearest) !=
            sys::PresentStatus::Handed ||
        !sys::presentPending(window)) {
      state.SkipWithError("the picture was not drawn");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ClientWidth) * ClientHeight * 4);
}

void BM_Present(benchmark::State& state) { Present(state, ClientWidth, ClientHeight); }
BENCHMARK(BM_Present)->Name("present/1920x1080")->Unit(benchmark::kMillisecond);

void BM_PresentPillarbox(benchmark::State& state) { Present(state, 1440, ClientHeight); }
BENCHMARK(BM_PresentPillarbox)->Name("present/1440x1080-pillarbox")->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint32_t> from(size_t(ClientWidth) * ClientHeight, 0xFF102030u), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()) * 4);
}
BENCHMARK(BM_Memcpy)->Name("present/memcpy-1920x1080")->Unit(benchmark::kMillisecond);

constexpr double GoalTimeRatio = 1.5;

// Each case's time over memcpy's: the inverse of the rate ratio.
void PrintTimeRatios(const bench::PeerRatioReporter& reporter) {
  std::printf(
      "\nratios (time / memcpy's time, CPU time, lower is faster; median [lowest-highest of one repetition]):\n");
  for (const char* subject : {"present/1920x1080", "present/1440x1080-pillarbox"}) {
    const std::optional<bench::Ratio> ratio = reporter.RatioOf(subject, "present/memcpy-1920x1080");
    if (!ratio || ratio->median <= 0 || ratio->low <= 0) continue;
    const double median = 1 / ratio->median;
    std::printf("  %-44s %-36s %7.3f", subject, "present/memcpy-1920x1080", median);
    if (ratio->repetitions > 1)
      std::printf("  [%.3f-%.3f] %d repetitions", 1 / ratio->high, 1 / ratio->low, ratio->repetitions);
    std::printf("  goal <= %.1f: %s\n", GoalTimeRatio, median <= GoalTimeRatio ? "met" : "not met");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int result = bench::RunWithPeerRatios(argc, argv, {}, PrintTimeRatios);
  sys::videoQuit();
  return result;
}
