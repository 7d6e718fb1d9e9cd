// Sprite filters on a 1280 x 720 picture (Mpixel/s), one pass each:
//   box blur radius 2 and radius 32 (goal: radius 32 no slower than 1.25 x
//   radius 2: the running sums make the cost independent of the radius)
//   memcpy of the picture as the peer of both
//   16-tap blur at level 3 and motion blur of length 4 beside them
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "media/pixels/pixel_kernels.h"
#include "media/sprite/sprite_pixels.h"
#include "peer_ratio.h"

namespace {

constexpr int32_t Width = 1280, Height = 720;
constexpr size_t Pixels = size_t(Width) * Height;

void SetPixelRate(benchmark::State& state) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(Pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<uint32_t> picture = bench::MakePicture(Width, Height);
  static std::vector<uint32_t> pixels(Pixels);
  static std::vector<uint32_t> work(Pixels);

  benchmark::RegisterBenchmark("memcpy", [](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(pixels.data(), picture.data(), Pixels * 4);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state);
  })->Unit(benchmark::kMicrosecond);
  for (int32_t radius : {2, 32}) {
    const std::string name = "boxblur/radius" + std::to_string(radius);
    benchmark::RegisterBenchmark(name.c_str(), [radius](benchmark::State& state) {
      for (auto _ : state) {
        std::memcpy(pixels.data(), picture.data(), Pixels * 4);
        tev::BoxBlurPixels(pixels.data(), work.data(), Width, Height, radius, radius, 1);
        benchmark::ClobberMemory();
      }
      SetPixelRate(state);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("gaussian/level3", [](benchmark::State& state) {
    for (auto _ : state) {
      tev::SeparableBlur16(pixels.data(), picture.data(), Width, Height, Width, 3, work);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("motion/length4", [](benchmark::State& state) {
    for (auto _ : state) {
      tev::MotionBlurPixels(pixels.data(), picture.data(), Width, Height, 4, 0.5, 1);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state);
  })->Unit(benchmark::kMicrosecond);

  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"boxblur/radius2", "memcpy"},
      {"boxblur/radius32", "memcpy"},
      {"boxblur/radius32", "boxblur/radius2"},
  };
  return bench::RunWithPeerRatios(argc, argv, pairs);
}
