// PNG decoding through the engine's interface against libspng on the same
// file (pixels per second); the picture is the 1024 x 768 benchmark picture
// (gradients, flat shapes and mild noise) in 8-bit RGBA with an sRGB chunk,
// so the engine takes its direct decoder (png_direct.h). png/engine-libpng is
// the engine's libpng path on the same file, which every other file takes.
#include <spng.h>

#include <vector>

#include "bench_pictures.h"
#include "media/image/image_codec.h"
#include "media/image/image_fixtures.h"
#include "peer_ratio.h"

namespace {

constexpr int32_t Width = 1024, Height = 768;

void SetPixelRate(benchmark::State& state, size_t pixels) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t pixels = size_t(Width) * Height;
  static const fixtures::Bytes png = fixtures::EncodePng(bench::MakePicture(Width, Height), Width, Height);
  benchmark::RegisterBenchmark("png/engine", [pixels](benchmark::State& state) {
    for (auto _ : state) {
      tev::ScopedPixelBuffer image;
      if (!tev::DecodePng(png, image.get())) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(image->pixels);
    }
    SetPixelRate(state, pixels);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png/engine-libpng", [pixels](benchmark::State& state) {
    for (auto _ : state) {
      tev::ScopedPixelBuffer image;
      if (!tev::DecodePngWithLibpng(png, image.get())) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(image->pixels);
    }
    SetPixelRate(state, pixels);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png/libspng", [pixels](benchmark::State& state) {
    std::vector<uint8_t> rgba(pixels * 4);
    for (auto _ : state) {
      spng_ctx* context = spng_ctx_new(0);
      spng_set_png_buffer(context, png.data(), png.size());
      if (spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0) != 0)
        state.SkipWithError("decode failed");
      spng_ctx_free(context);
      benchmark::DoNotOptimize(rgba.data());
    }
    SetPixelRate(state, pixels);
  })->Unit(benchmark::kMillisecond);
  return bench::RunWithPeerRatios(argc, argv,
                                  {{"png/engine", "png/libspng"}, {"png/engine-libpng", "png/libspng"}});
}
