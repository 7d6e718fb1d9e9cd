// Screen transition benchmarks on the software renderer, each against one
// full-frame memcpy of the same size in the same run:
//   transition/<type>/<size>  one frame's step of a transition a quarter of
//                             the way through (the capture drawn over the
//                             back buffer, with the type's own pixel work)
//   transition/memcpy/<size>  one copy of a whole frame
// Goals: the fade and the wipe within 3 times the copy, the softening fade
// and the mosaic within 6 times. The pictures are gradients; the wipe's mask
// is a diagonal grey ramp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/memory.h"
#include "media/render/dib_renderer.h"
#include "media/transition/screen_transition.h"
#include "peer_ratio.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

struct Kind {
  const char* name;
  int32_t type;
  tev::ScreenEffectStep step;
  double goal;  // at most this many copies
};

const Kind Kinds[] = {
    {"fade", 1, tev::ScreenEffectFade, 3},
    {"softening-fade", 2, tev::ScreenEffectSoftFade, 6},
    {"mosaic", 6, tev::ScreenEffectMosaic, 6},
    {"mask-wipe", 10, tev::ScreenEffectMaskWipe, 3},
};

std::string SizeName(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

void Fill(uint32_t* pixels, Size size, uint32_t seed) {
  for (int32_t y = 0; y < size.height; ++y)
    for (int32_t x = 0; x < size.width; ++x)
      pixels[size_t(y) * size.width + x] = 0xFF000000u | uint32_t(x * 255 / size.width) << 16 |
                                           uint32_t(y * 255 / size.height) << 8 | (seed & 0xFF);
}

// The engine state with a software renderer of the size, its capture image
// and the load buffer; torn down by its destructor.
class Engine {
 public:
  explicit Engine(Size size) {
    if (!tev::SystemCreate()) return;
    TevSystemParameters& params = tev::g_system->params;
    params.clientWidth = params.virtualWidth = size.width;
    params.clientHeight = params.virtualHeight = size.height;
    tev::RendererCreateParams create{};
    create.clientWidth = create.virtualWidth = size.width;
    create.clientHeight = create.virtualHeight = size.height;
    renderer_ = tev::DibRenderer::Create(create);
    if (!renderer_ || !renderer_->ImageStoreCreate(8) || !tev::LoadBufferCreate()) return;
    tev::g_system->dibRenderer = renderer_;
    tev::ScreenEffectReset();
    ready_ = tev::ScreenEffectCaptureCreate();
  }
  ~Engine() {
    if (tev::g_system) {
      tev::ScreenEffectCaptureRelease();
      tev::g_system->dibRenderer = nullptr;
    }
    tev::LoadBufferRelease();
    delete renderer_;
    if (tev::g_system) tev::SystemDestroy();
  }
  bool ready() const { return ready_; }
  tev::DibRenderer* renderer() const { return renderer_; }

 private:
  tev::DibRenderer* renderer_ = nullptr;
  bool ready_ = false;
};

void RegisterKind(const Kind& kind, Size size, std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string name = std::string("transition/") + kind.name + "/" + SizeName(size);
  benchmark::RegisterBenchmark(name.c_str(), [kind, size](benchmark::State& state) {
    Engine engine(size);
    if (!engine.ready()) {
      state.SkipWithError("no renderer");
      return;
    }
    tev::DibRenderer* renderer = engine.renderer();
    tev::ScreenEffectState& effect = tev::g_system->screenEffect;
    Fill(renderer->LockPixels(effect.captureDib, nullptr), size, 0x40);
    Fill(const_cast<uint32_t*>(renderer->BackBuffer().pixels), size, 0xC0);
    if (kind.step == tev::ScreenEffectMaskWipe) {
      effect.maskImage = renderer->ImageCreate(size.width, size.height);
      uint32_t* mask = renderer->LockPixels(effect.maskImage, nullptr);
      for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
          const auto level = uint32_t((x + y) * 255 / (size.width + size.height - 2));
          mask[size_t(y) * size.width + x] = 0xFF000000u | level * 0x010101u;
        }
    }
    // A quarter of the way through a transition that never ends here.
    effect.type = kind.type;
    effect.running = 1;
    effect.started = 1;
    effect.duration = 1000000;
    effect.startTime = 0;
    tev::g_system->frameClock.store(effect.duration / 4);
    for (auto _ : state) {
      kind.step(&effect);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond);
  pairs.emplace_back(name, "transition/memcpy/" + SizeName(size));
}

void RegisterCopy(Size size) {
  const std::string name = "transition/memcpy/" + SizeName(size);
  benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State& state) {
    std::vector<uint32_t> from(size_t(size.width) * size.height, 0xFF102030u), to(from.size());
    for (auto _ : state) {
      std::memcpy(to.data(), from.data(), from.size() * 4);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (Size size : {Size{1280, 720}, Size{1920, 1080}}) {
    RegisterCopy(size);
    for (const Kind& kind : Kinds) RegisterKind(kind, size, pairs);
  }
  return bench::RunWithPeerRatios(argc, argv, pairs, [&pairs](const bench::PeerRatioReporter& reporter) {
    // Rates are the inverse of a run's time: a frame costs copy / step copies.
    std::printf("\nper-frame cost in full-frame copies (goal in brackets):\n");
    for (const auto& [subject, peer] : pairs) {
      const double step = reporter.MedianRate(subject);
      const double copy = reporter.MedianRate(peer);
      if (step <= 0 || copy <= 0) continue;
      double goal = 0;
      for (const Kind& kind : Kinds)
        if (subject.find(std::string("/") + kind.name + "/") != std::string::npos) goal = kind.goal;
      std::printf("  %-36s %6.2f x memcpy (%.0f x)%s\n", subject.c_str(), copy / step, goal,
                  copy / step <= goal ? "" : "  over the goal");
    }
  });
}
