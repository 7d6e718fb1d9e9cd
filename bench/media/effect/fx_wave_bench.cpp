// The whole-screen raster wave on the software renderer against one
// full-frame memcpy of the same size in the same run:
//   fx-wave/screen/<size>  one frame's wave: the back buffer distorted into
//                          the renderer's effect surface and drawn back over it
//   fx-wave/memcpy/<size>  one copy of a whole frame
// Goal: the wave within 8 times the copy. The picture is a gradient; the wave
// runs at full strength in both directions, half way through its phase.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/memory.h"
#include "media/render/dib_renderer.h"
#include "peer_ratio.h"

namespace {

constexpr double Goal = 8;

struct Size {
  int32_t width;
  int32_t height;
};

std::string SizeName(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The engine state with a software renderer of the size (its back buffer and
// effect surfaces); torn down by its destructor.
class Engine {
 public:
  explicit Engine(Size size) {
    if (!tev::SystemCreate()) return;
    tev::RendererCreateParams create{};
    create.clientWidth = create.virtualWidth = size.width;
    create.clientHeight = create.virtualHeight = size.height;
    renderer_ = tev::DibRenderer::Create(create);
    ready_ = renderer_ != nullptr;
  }
  ~Engine() {
    delete renderer_;
    if (tev::g_system) tev::SystemDestroy();
  }
  bool ready() const { return ready_; }
  tev::DibRenderer* renderer() const { return renderer_; }

 private:
  tev::DibRenderer* renderer_ = nullptr;
  bool ready_ = false;
};

void RegisterWave(Size size) {
  const std::string name = "fx-wave/screen/" + SizeName(size);
  benchmark::RegisterBenchmark(name.c_str(), [size](benchmark::State& state) {
    Engine engine(size);
    if (!engine.ready()) {
      state.SkipWithError("no renderer");
      return;
    }
    tev::DibRenderer* renderer = engine.renderer();
    auto* back = const_cast<uint32_t*>(renderer->BackBuffer().pixels);
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < size.width; ++x)
        back[size_t(y) * size.width + x] =
            0xFF000000u | uint32_t(x * 255 / size.width) << 16 | uint32_t(y * 255 / size.height) << 8;
    const tev::RasterValues values{0.5f, 0.2f, 0.2f};
    for (auto _ : state) {
      renderer->DrawScreenFx(tev::FxEffectIdRaster, &values);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond);
}

void RegisterCopy(Size size) {
  const std::string name = "fx-wave/memcpy/" + SizeName(size);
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
  const Size size{1920, 1080};
  RegisterCopy(size);
  RegisterWave(size);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"fx-wave/screen/" + SizeName(size), "fx-wave/memcpy/" + SizeName(size)}};
  return bench::RunWithPeerRatios(argc, argv, pairs, [&pairs](const bench::PeerRatioReporter& reporter) {
    // Rates are the inverse of a run's time: a frame costs copy / wave copies.
    std::printf("\nper-frame cost in full-frame copies (goal in brackets):\n");
    for (const auto& [subject, peer] : pairs) {
      const double wave = reporter.MedianRate(subject);
      const double copy = reporter.MedianRate(peer);
      if (wave <= 0 || copy <= 0) continue;
      std::printf("  %-36s %6.2f x memcpy (%.0f x)%s\n", subject.c_str(), copy / wave, Goal,
                  copy / wave <= Goal ? "" : "  over the goal");
    }
  });
}
