// One 1920x1080 frame through the software renderer (clear, a background,
// three full-height characters and a window-sized translucent box, then the
// frame's end, which composes what waits) against one full-frame memcpy,
// printed as a multiple of it (CPU time). The frame runs at each SIMD level
// the processor has from AVX2 up (the kernel level capped for the lower
// ones), and once with every draw made as it comes (the plain composition,
// no queue) at the highest level. The pictures are synthetic but image-like:
// gradients, soft-edged shapes with transparent surroundings, and a flat box.
//   frame/1920x1080/avx512            the frame, queued and composed in bands
//   frame/1920x1080/avx2              the same with the AVX2 kernels
//   frame/1920x1080/unqueued-avx512   every draw as it comes (for comparison)
//   frame/memcpy-1920x1080            the peer
//   frame/gpu-1920x1080               the same frame through the GPU renderer
//                                     (on a hidden GL window; with
//                                     SDL_VIDEODRIVER=offscreen Mesa's software
//                                     rasteriser), each frame ended by its
//                                     final draw and a fence wait; timed by the
//                                     clock, as the rasteriser draws on threads
//                                     of its own. Skipped where no GL context
//                                     can be made.
// The summary gives the GPU frame as a multiple of the software frame, by the
// clock and by the CPU time of the whole process (every thread), each the
// median over the repetitions with the lowest and highest of one repetition
// (the GPU and the software frame of the same round), and the frames' median
// times. Run it unpinned: the GL driver draws on threads of its own. The goal,
// below 1, holds on a hardware GPU; a software rasteriser (llvmpipe,
// softpipe, swrast: the engine does not choose the GPU renderer there) has
// none, and the summary says so.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_pictures.h"
#include "media/pixels/simd_level.h"
#include "media/render/dib_renderer.h"
#include "media/render/gl/gpu_renderer.h"
#include "peer_ratio.h"
#include "sys/window.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

constexpr Size Frame{1920, 1080};

struct Variant {
  const char* name;
  tev::SimdLevel level;
  bool queued;
};

constexpr Variant Variants[] = {
    {"frame/1920x1080/avx512", tev::SimdLevel::Avx512, true},
    {"frame/1920x1080/avx2", tev::SimdLevel::Avx2, true},
    {"frame/1920x1080/unqueued-avx512", tev::SimdLevel::Avx512, false},
};
constexpr const char* Memcpy = "frame/memcpy-1920x1080";
constexpr const char* GpuFrame = "frame/gpu-1920x1080";

// The counters of one frame's time by the clock and in CPU time of the whole
// process (milliseconds), set by every run.
constexpr const char* ClockMs = "clock_ms";
constexpr const char* CpuMs = "process_cpu_ms";
// The GL renderer string of the GPU frame's context, and whether it names a
// software rasteriser.
std::string g_glRenderer;
bool g_softwareRasteriser = false;

// The median of values, and the lowest and highest.
struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return {};
  return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(), values.back()};
}

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The frame drawn by a renderer whose image store exists; finish ends each
// frame (and for the GPU waits until it is drawn).
void DrawFrames(benchmark::State& state, tev::RenderDevice* renderer,
                const std::function<void()>& finish) {
  auto image = [&](Size size, const std::vector<uint32_t>& pixels) {
    tev::SpriteImage* made = renderer->ImageCreate(size.width, size.height);
    int32_t pitch = 0;
    uint32_t* out = renderer->LockPixels(made, &pitch);
    for (int32_t y = 0; y < size.height; ++y)
      std::memcpy(out + size_t(y) * size_t(pitch), pixels.data() + size_t(y) * size_t(size.width),
                  size_t(size.width) * 4);
    renderer->UnlockPixels(made);
    return made;
  };
  std::vector<uint32_t> opaque = bench::MakeLayer(Frame.width, Frame.height, 0x20);
  for (uint32_t& pixel : opaque) pixel |= 0xFF000000u;
  const Size character{700, Frame.height};
  const Size box{Frame.width, 300};
  tev::SpriteImage* background = image(Frame, opaque);
  tev::SpriteImage* person = image(character, bench::MakeLayer(character.width, character.height, 0x80));
  tev::SpriteImage* window = image(box, std::vector<uint32_t>(size_t(box.width) * box.height, 0xFF203040u));
  auto draw = [&](tev::SpriteImage* sprite, float x, float y, uint32_t colour) {
    tev::SpriteDrawParams draw{};
    draw.image = sprite;
    draw.x = x;
    draw.y = y;
    draw.scaleX = draw.scaleY = 1.0f;
    draw.srcRight = sprite->width;
    draw.srcBottom = sprite->height;
    draw.color = colour;
    draw.renderMode = 1;
    renderer->DrawSprite(draw);
  };
  auto frame = [&] {
    renderer->FrameClear(0xFF000000u);
    renderer->FrameBegin();
    draw(background, 0, 0, 0xFFFFFFFFu);
    draw(person, 60, 0, 0xFFFFFFFFu);
    draw(person, 610, 0, 0xFFFFFFFFu);
    draw(person, 1160, 0, 0xFFFFFFFFu);
    draw(window, 0, float(Frame.height - box.height), 0xB0FFFFFFu);
    finish();
  };
  // One frame untimed: the GPU uploads the textures and builds its
  // programs at the first draw.
  frame();
  const auto clockStart = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuMs();
  for (auto _ : state) frame();
  if (state.iterations() > 0) {
    const double frames = double(state.iterations());
    state.counters[ClockMs] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clockStart).count() / frames;
    state.counters[CpuMs] = (ProcessCpuMs() - cpuStart) / frames;
  }
  for (tev::SpriteImage* made : {background, person, window}) {
    renderer->ImageRelease(made->slot);
    TevMemoryFree(made);
  }
}

void RunFrame(benchmark::State& state, const Variant& variant) {
  if (tev::DetectSimdLevel() < variant.level) {
    state.SkipWithError("the processor lacks this level");
    return;
  }
  tev::RendererCreateParams params{};
  params.clientWidth = params.virtualWidth = Frame.width;
  params.clientHeight = params.virtualHeight = Frame.height;
  tev::DibRenderer* renderer = tev::DibRenderer::Create(params);
  if (!renderer || !renderer->ImageStoreCreate(8)) {
    state.SkipWithError("no renderer");
    delete renderer;
    return;
  }
  tev::LimitPixelKernels(variant.level);
  renderer->SetQueuedComposition(variant.queued);
  DrawFrames(state, renderer, [renderer] {
    renderer->FrameEnd();
    benchmark::ClobberMemory();
  });
  delete renderer;
  tev::ForcePlainPixelKernels(false);
}

void RunGpuFrame(benchmark::State& state) {
  sys::WindowDesc desc;
  desc.clientWidth = Frame.width;
  desc.clientHeight = Frame.height;
  desc.openGl = true;
  sys::Window* window = sys::videoInit() ? sys::windowCreate(desc) : nullptr;
  tev::RendererCreateParams params{};
  params.clientWidth = params.virtualWidth = Frame.width;
  params.clientHeight = params.virtualHeight = Frame.height;
  params.hwnd = window;
  params.acceptSoftwareRasteriser = 1;  // measured wherever GL runs, as "/DX" asks
  tev::RenderDevice* renderer = window ? tev::D3DRendererCreate(params) : nullptr;
  if (!renderer || !renderer->ImageStoreCreate(8)) {
    state.SkipWithError("no GL context can be made here");
  } else {
    auto* gpu = static_cast<tev::Direct3DRenderer*>(renderer);
    g_glRenderer = gpu->Device()->Caps().rendererName;
    g_softwareRasteriser = gpu->Device()->Caps().softwareRasteriser;
    DrawFrames(state, renderer, [gpu] {
      gpu->FrameEnd();
      gpu->Device()->Finish();
    });
    // Frames per second of the clock: the reporter's rate for this frame.
    state.SetItemsProcessed(state.iterations());
  }
  if (renderer) tev::D3DRendererDestroy(renderer);
  if (window) sys::windowDestroy(window);
}

void RegisterFrame() {
  for (const Variant& variant : Variants) {
    benchmark::RegisterBenchmark(variant.name, [&variant](benchmark::State& state) { RunFrame(state, variant); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(Memcpy, [](benchmark::State& state) {
    std::vector<uint32_t> from(size_t(Frame.width) * Frame.height, 0xFF102030u), to(from.size());
    for (auto _ : state) {
      std::memcpy(to.data(), from.data(), from.size() * 4);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(GpuFrame, RunGpuFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  tev::SelectPixelKernels();
  RegisterFrame();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Variant& variant : Variants) pairs.emplace_back(variant.name, Memcpy);
  return bench::RunWithPeerRatios(argc, argv, pairs, [](const bench::PeerRatioReporter& reporter) {
    // Each frame as a multiple of one full-frame memcpy: the peer's rate over the frame's.
    std::printf("\n");
    for (const Variant& variant : Variants) {
      if (auto ratio = reporter.RatioOf(Memcpy, variant.name)) {
        std::printf("%s: %.2f x one full-frame memcpy", variant.name, ratio->median);
        if (ratio->repetitions > 1) std::printf(" [%.2f-%.2f]", ratio->low, ratio->high);
        std::printf("\n");
      }
    }
    // The GPU frame against the best software frame that ran, round by round
    // (the same repetition of each).
    // (Timed by the clock, the GPU frame's run carries the name's real_time form.)
    const std::string gpuRun = std::string(GpuFrame) + "/real_time";
    const auto gpuClock = reporter.CounterOf(gpuRun, ClockMs), gpuCpu = reporter.CounterOf(gpuRun, CpuMs);
    if (gpuClock.empty() || gpuCpu.size() != gpuClock.size()) return;
    for (const Variant& variant : Variants) {
      const auto clock = reporter.CounterOf(variant.name, ClockMs), cpu = reporter.CounterOf(variant.name, CpuMs);
      if (clock.empty() || cpu.size() != clock.size()) continue;
      std::vector<double> byClock, byCpu;
      for (size_t i = 0; i < gpuClock.size(); ++i)
        for (size_t j = 0; j < clock.size(); ++j)
          if (clock[j].first == gpuClock[i].first && clock[j].second > 0 && cpu[j].second > 0) {
            byClock.push_back(gpuClock[i].second / clock[j].second);
            byCpu.push_back(gpuCpu[i].second / cpu[j].second);
          }
      auto values = [](const std::vector<std::pair<int64_t, double>>& samples) {
        std::vector<double> out;
        for (const auto& sample : samples) out.push_back(sample.second);
        return SpreadOf(out).median;
      };
      const std::string goal = g_softwareRasteriser
                                   ? "no goal: \"" + g_glRenderer + "\" is a software rasteriser"
                                   : "goal below 1 on a hardware GPU (\"" + g_glRenderer + "\")";
      const Spread byClockSpread = SpreadOf(byClock), byCpuSpread = SpreadOf(byCpu);
      std::printf("%s: %.2f ms by the clock, %.2f ms CPU over all threads; %s: %.2f ms, %.2f ms CPU (medians)\n",
                  GpuFrame, values(gpuClock), values(gpuCpu), variant.name, values(clock), values(cpu));
      std::printf("GPU frame / software frame by CPU time: %.2f x [%.2f-%.2f] over %zu rounds; %s\n",
                  byCpuSpread.median, byCpuSpread.low, byCpuSpread.high, byCpu.size(), goal.c_str());
      std::printf("GPU frame / software frame by the clock: %.2f x [%.2f-%.2f] over %zu rounds; %s\n",
                  byClockSpread.median, byClockSpread.low, byClockSpread.high, byClock.size(), goal.c_str());
      break;
    }
  });
}
