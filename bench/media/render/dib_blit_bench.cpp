// The software renderer's alpha blit of a full layer onto a full back buffer
// (Mpixel/s) in each form of its blend row (plain, SSE2, AVX2, AVX-512: each
// form's row over every row of the layer), and the renderer's own blit (the
// form it picks on this processor), against pixman's OVER operator on the
// same buffers and against memcpy of the same bytes.
//
// The layers hold straight alpha, as the engine's images do: the colour
// channels of a pixel of alpha 0 need not be 0 (here they carry the
// gradient). The two sides follow their own rules on them, so their work
// differs:
//   renderer     skips every pixel of alpha 0 and blends every other one by
//                its formula, an opaque one too (opaque white over black
//                gives 0xFFFCFCFC, not white); the SIMD forms blend a group
//                of opaque pixels (4, 8 or 16) in byte steps of their own
//                and skip a group of transparent ones.
//   pixman-over  reads the layer as premultiplied: copies a pixel of alpha
//                255, leaves the destination alone only under a pixel that is
//                0 in every channel, and adds every other one onto the
//                destination weighted by 1 - alpha, the coloured alpha-0
//                pixels of the margin included.
// Three layers:
//   opaque255  a character-like layer: a 16-pixel margin of alpha 0 (coloured),
//              a 32-pixel soft band, and inside it 87% of the layer exactly
//              opaque (alpha 255).
//   opaque254  the same layer with alpha 254 where the first is opaque: both
//              sides blend every pixel inside; the renderer skips the margin,
//              pixman blends it.
//   photo      a translucent photo-like layer, every pixel of alpha 24 to 254
//              with grain: both blend every pixel.
// The back buffer is a gradient picture of the same size.
//
// The AVX-512 forms of the four rows (alpha, additive, multiply, alpha over a
// clear) are also measured against their AVX2 forms on the same buffers: the
// renderer runs an AVX-512 row only where it is the faster one (dib_blit.cpp).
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
using Row = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);
using OverClearRow = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t, uint32_t);

void SetPixelRate(benchmark::State& state, size_t pixels) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// A form of the blend rows and the kernel level it needs.
struct Form {
  tev::SimdLevel level;
  const char* name;
  Row alpha;
  Row additive;
  Row multiply;
  OverClearRow overClear;
};
const Form Forms[] = {
    {tev::SimdLevel::Plain, "plain", tev::plain::BlendRowAlpha, tev::plain::BlendRowAdditive,
     tev::plain::BlendRowMultiply, tev::plain::BlendRowAlphaOverClear},
    {tev::SimdLevel::Sse2, "sse2", tev::sse2::BlendRowAlpha, tev::sse2::BlendRowAdditive, tev::sse2::BlendRowMultiply,
     tev::sse2::BlendRowAlphaOverClear},
    {tev::SimdLevel::Avx2, "avx2", tev::avx2::BlendRowAlpha, tev::avx2::BlendRowAdditive, tev::avx2::BlendRowMultiply,
     tev::avx2::BlendRowAlphaOverClear},
    {tev::SimdLevel::Avx512, "avx512", tev::avx512::BlendRowAlpha, tev::avx512::BlendRowAdditive,
     tev::avx512::BlendRowMultiply, tev::avx512::BlendRowAlphaOverClear},
};

bool Runs(const Form& form) { return form.level <= tev::DetectSimdLevel(); }

// A layer and the back buffer it is drawn onto, shared by the benchmarks of
// one case.
struct Buffers {
  Size size;
  std::vector<uint32_t> layer;
  std::vector<uint32_t> back;
  size_t Pixels() const { return size_t(size.width) * size_t(size.height); }
};

// Draws every row of the layer onto the back buffer with row.
template <typename Draw>
void RegisterRows(const std::string& name, std::shared_ptr<Buffers> buffers, Draw draw) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const int32_t width = buffers->size.width;
    for (auto _ : state) {
      for (int32_t y = 0; y < buffers->size.height; ++y)
        draw(buffers->back.data() + size_t(y) * size_t(width), buffers->layer.data() + size_t(y) * size_t(width),
             width);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, buffers->Pixels());
  })->Unit(benchmark::kMillisecond);
}

// The alpha blit of a layer onto a back buffer of the same size in every
// form, the renderer's blit, and their peers.
void RegisterLayerBlit(const std::string& layerName, Size size, std::vector<uint32_t> layerPixels, Pairs& pairs) {
  const std::string name = "blit/" + layerName + "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
  auto buffers = std::make_shared<Buffers>(
      Buffers{size, std::move(layerPixels), bench::MakeLayer(size.width, size.height, 0xC0)});
  const std::string pixman = name + "/pixman-over";

  for (const Form& form : Forms) {
    if (!Runs(form)) continue;
    const Row row = form.alpha;
    RegisterRows(name + "/" + form.name, buffers,
                 [row](uint32_t* back, const uint32_t* layer, int32_t width) { row(back, layer, width, 0xFFFFFFFFu); });
    pairs.emplace_back(name + "/" + form.name, pixman);
  }
  if (Runs(Forms[3])) pairs.emplace_back(name + "/avx512", name + "/avx2");

  // The renderer's blit: the form its processor test picks.
  benchmark::RegisterBenchmark((name + "/renderer").c_str(), [=](benchmark::State& state) {
    const tev::PixelBuffer source{size.width, size.height, buffers->layer.data(), int32_t(buffers->Pixels() * 4)};
    tev::DibSurface surface;
    surface.target = buffers->back.data();
    surface.width = size.width;
    surface.height = size.height;
    surface.blendMode = tev::DibBlendAlpha;
    surface.source = &source;
    const tev::DibDrawParams params{0, 0, 1.0f, 1.0f, 0, 0xFFFFFFFFu, {0, 0, size.width, size.height}};
    for (auto _ : state) {
      tev::DibBlit(surface, params);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, buffers->Pixels());
  })->Unit(benchmark::kMillisecond);
  pairs.emplace_back(name + "/renderer", pixman);
  pairs.emplace_back(name + "/renderer", name + "/memcpy");

  benchmark::RegisterBenchmark(pixman.c_str(), [=](benchmark::State& state) {
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height,
                                                      buffers->layer.data(), size.width * 4);
    pixman_image_t* destination =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, size.width, size.height, buffers->back.data(), size.width * 4);
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, size.width, size.height);
      benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(destination);
    SetPixelRate(state, buffers->Pixels());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/memcpy").c_str(), [=](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(buffers->back.data(), buffers->layer.data(), buffers->Pixels() * 4);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, buffers->Pixels());
  })->Unit(benchmark::kMillisecond);
}

// The AVX-512 form of every row against its AVX-2 form on the same buffers.
void RegisterWideForms(Size size, Pairs& pairs) {
  if (!Runs(Forms[3])) return;
  const std::string suffix = "-" + std::to_string(size.width) + "x" + std::to_string(size.height);
  auto character = std::make_shared<Buffers>(Buffers{size, bench::MakeLayer(size.width, size.height, 0x40),
                                                     bench::MakeLayer(size.width, size.height, 0xC0)});
  auto photo = std::make_shared<Buffers>(Buffers{size, bench::MakePhotoLayer(size.width, size.height, 0x40),
                                                 bench::MakeLayer(size.width, size.height, 0xC0)});
  for (const Form* form : {&Forms[2], &Forms[3]}) {
    const Form f = *form;
    const std::string at = std::string("/") + f.name;
    RegisterRows("rows/additive-photo" + suffix + at, photo,
                 [f](uint32_t* back, const uint32_t* layer, int32_t width) { f.additive(back, layer, width, 0xFFFFFFFFu); });
    RegisterRows("rows/multiply-photo" + suffix + at, photo,
                 [f](uint32_t* back, const uint32_t* layer, int32_t width) { f.multiply(back, layer, width, 0xFFFFFFFFu); });
    RegisterRows("rows/over-clear-opaque255" + suffix + at, character,
                 [f](uint32_t* back, const uint32_t* layer, int32_t width) {
                   f.overClear(back, layer, width, 0xFFFFFFFFu, 0xFF000000u);
                 });
    RegisterRows("rows/alpha-tinted-opaque255" + suffix + at, character,
                 [f](uint32_t* back, const uint32_t* layer, int32_t width) { f.alpha(back, layer, width, 0xFFC0E0FFu); });
  }
  for (const char* row : {"additive-photo", "multiply-photo", "over-clear-opaque255", "alpha-tinted-opaque255"})
    pairs.emplace_back(std::string("rows/") + row + suffix + "/avx512", std::string("rows/") + row + suffix + "/avx2");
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
  RegisterWideForms(Size{1920, 1080}, pairs);
  return bench::RunWithPeerRatios(argc, argv, pairs);
}
