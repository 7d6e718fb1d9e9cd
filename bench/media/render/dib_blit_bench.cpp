// The software renderer's alpha blit of a full layer onto a full back buffer
// (Mpixel/s), in each form the processor runs (plain, SSE2, AVX2, ...),
// against pixman's OVER operator on the same buffers and against memcpy of
// the same bytes. Three layers, each compared on what it shows:
//   opaque255  a character-like layer, 87% of it exactly opaque (alpha 255),
//              a transparent margin and a soft band. pixman copies exactly
//              opaque pixels without blending; the renderer's formula never
//              allows that (opaque white over black gives 0xFFFCFCFC), so
//              here pixman does less work than the renderer.
//   opaque254  the same layer with alpha 254 where the first is opaque: both
//              blend every visible pixel and both skip the transparent
//              margin, the like-for-like comparison of a character.
//   photo      a translucent photo-like layer, every pixel of alpha 24 to 254
//              with grain: both blend every pixel, nothing to skip.
// The back buffer is a gradient picture of the same size.
#include <pixman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "media/pixels/simd_level.h"
#include "media/render/dib_blit.h"
#include "media/render/render_mode.h"
#include "peer_ratio.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

void SetPixelRate(benchmark::State& state, size_t pixels) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

struct Form {
  tev::SimdLevel level;
  const char* name;
};
constexpr Form Forms[] = {{tev::SimdLevel::Plain, "plain"},
                           {tev::SimdLevel::Sse2, "sse2"},
                           {tev::SimdLevel::Avx2, "avx2"},
                           {tev::SimdLevel::Avx512, "avx512"}};

// The blit of a layer onto a back buffer of the same size in every form,
// and its peers.
void RegisterLayerBlit(const std::string& layerName, Size size, std::vector<uint32_t> layerPixels, Pairs& pairs) {
  const std::string name = "blit/" + layerName + "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
  const size_t pixels = size_t(size.width) * size.height;
  auto layer = std::make_shared<std::vector<uint32_t>>(std::move(layerPixels));
  auto back = std::make_shared<std::vector<uint32_t>>(bench::MakeLayer(size.width, size.height, 0xC0));

  std::string best;
  for (const Form& form : Forms) {
    if (form.level > tev::DetectSimdLevel()) continue;
    const std::string full = name + "/" + form.name;
    const tev::SimdLevel level = form.level;
    benchmark::RegisterBenchmark(full.c_str(), [=](benchmark::State& state) {
      tev::LimitPixelKernels(level);
      const tev::PixelBuffer source{size.width, size.height, layer->data(), int32_t(pixels * 4)};
      tev::DibSurface surface;
      surface.target = back->data();
      surface.width = size.width;
      surface.height = size.height;
      surface.blendMode = tev::DibBlendAlpha;
      surface.source = &source;
      const tev::DibDrawParams params{0, 0, 1.0f, 1.0f, 0, 0xFFFFFFFFu, {0, 0, size.width, size.height}};
      for (auto _ : state) {
        tev::DibBlit(surface, params);
        benchmark::ClobberMemory();
      }
      tev::ForcePlainPixelKernels(false);
      SetPixelRate(state, pixels);
    })->Unit(benchmark::kMillisecond);
    pairs.emplace_back(full, name + "/pixman-over");
    best = full;
  }
  pairs.emplace_back(best, name + "/memcpy");
  benchmark::RegisterBenchmark((name + "/pixman-over").c_str(), [=](benchmark::State& state) {
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height, layer->data(), size.width * 4);
    pixman_image_t* destination =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height, back->data(), size.width * 4);
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, size.width, size.height);
      benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(destination);
    SetPixelRate(state, pixels);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/memcpy").c_str(), [=](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(back->data(), layer->data(), pixels * 4);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, pixels);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  tev::SelectPixelKernels();
  Pairs pairs;
  for (Size size : {Size{1280, 720}, Size{1920, 1080}}) {
    RegisterLayerBlit("opaque255", size, bench::MakeLayer(size.width, size.height, 0x40), pairs);
    RegisterLayerBlit("opaque254", size, bench::MakeLayer(size.width, size.height, 0x40, 254), pairs);
    RegisterLayerBlit("photo", size, bench::MakePhotoLayer(size.width, size.height, 0x40), pairs);
  }
  return bench::RunWithPeerRatios(argc, argv, pairs);
}
