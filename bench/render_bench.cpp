// Software renderer benchmarks, each with its peer in the same run:
//   blit/alpha-<size>/<form>  the alpha blit of a full layer onto a full back
//                             buffer (Mpixel/s), plain and SSE2 forms, against
//                             pixman's OVER operator on the same buffers and
//                             against memcpy of the same bytes
//   frame/1920x1080           clear, a background, three full-height characters
//                             and a window-sized translucent box, against one
//                             full-frame memcpy (printed as a multiple of it)
//   frame/gpu-1920x1080       the same frame through the GPU renderer (on a
//                             hidden GL window; SDL_VIDEODRIVER=offscreen
//                             gives Mesa's software rasteriser), each frame
//                             ended by its final draw and a fence wait; printed
//                             in ms and as a multiple of the software frame
//                             (the goal: at most 4 on llvmpipe, below 1 on a
//                             hardware GPU). Skipped where no GL context can
//                             be made.
// The pictures are synthetic but image-like: gradients, soft-edged shapes with
// transparent surroundings, and a flat box.
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/render/dib_blit.h"
#include "media/render/dib_renderer.h"
#include "media/render/gl/gpu_renderer.h"
#include "media/render/render_mode.h"
#include "media/pixels/simd_level.h"
#include "peer_ratio.h"
#include "sys/window.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

// A layer: a gradient with an alpha that is 255 in most places, 0 in a margin
// and partial across a soft band, as a character or a window picture has.
std::vector<uint32_t> MakeLayer(Size size, uint32_t seed) {
  std::vector<uint32_t> pixels(size_t(size.width) * size.height);
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      const uint32_t r = uint32_t(x * 255 / size.width), g = uint32_t(y * 255 / size.height), b = seed & 0xFF;
      const int32_t edge = std::min({x, y, size.width - 1 - x, size.height - 1 - y});
      const uint32_t alpha = edge < 16 ? 0u : edge < 48 ? uint32_t((edge - 16) * 8) : 255u;
      pixels[size_t(y) * size.width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

void SetPixelRate(benchmark::State& state, size_t pixels) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The blit of a full layer onto a back buffer of the same size, and its peers.
void RegisterLayerBlit(Size size, std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string name = "blit/alpha-" + std::to_string(size.width) + "x" + std::to_string(size.height);
  const size_t pixels = size_t(size.width) * size.height;
  auto layer = std::make_shared<std::vector<uint32_t>>(MakeLayer(size, 0x40));
  auto back = std::make_shared<std::vector<uint32_t>>(MakeLayer(size, 0xC0));

  // The plain form and the form the processor test picks.
  const char* best = tev::DetectSimdLevel() >= tev::SimdLevel::Avx2   ? "/avx2"
                     : tev::DetectSimdLevel() >= tev::SimdLevel::Sse2 ? "/sse2"
                                                                      : nullptr;
  for (bool plain : {true, false}) {
    if (!plain && !best) continue;
    const std::string full = name + (plain ? "/plain" : best);
    benchmark::RegisterBenchmark(full.c_str(), [=](benchmark::State& state) {
      tev::ForcePlainPixelKernels(plain);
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
    pairs.emplace_back(full, name + "/memcpy");
  }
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

// One 1920x1080 frame through the renderer: clear, background, three
// characters of full height, and a translucent message box the width of the
// window.
constexpr Size Frame{1920, 1080};

// The frame drawn by a renderer; finish waits until the frame is done.
void DrawFrames(benchmark::State& state, tev::RenderDevice* renderer, const std::function<void()>& finish) {
  if (!renderer->ImageStoreCreate(8)) {
    state.SkipWithError("no image store");
    return;
  }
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
  std::vector<uint32_t> opaque = MakeLayer(Frame, 0x20);
  for (uint32_t& pixel : opaque) pixel |= 0xFF000000u;
  const Size character{700, Frame.height};
  const Size box{Frame.width, 300};
  tev::SpriteImage* background = image(Frame, opaque);
  tev::SpriteImage* person = image(character, MakeLayer(character, 0x80));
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
  for (auto _ : state) {
    renderer->FrameClear(0xFF000000u);
    renderer->FrameBegin();
    draw(background, 0, 0, 0xFFFFFFFFu);
    draw(person, 60, 0, 0xFFFFFFFFu);
    draw(person, 610, 0, 0xFFFFFFFFu);
    draw(person, 1160, 0, 0xFFFFFFFFu);
    draw(window, 0, float(Frame.height - box.height), 0xB0FFFFFFu);
    finish();
  }
  for (tev::SpriteImage* made : {background, person, window}) {
    renderer->ImageRelease(made->slot);
    TevMemoryFree(made);
  }
  renderer->ImageStoreRelease();
}

void RegisterFrame() {
  benchmark::RegisterBenchmark("frame/1920x1080", [](benchmark::State& state) {
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = Frame.width;
    params.clientHeight = params.virtualHeight = Frame.height;
    tev::DibRenderer* renderer = tev::DibRenderer::Create(params);
    if (!renderer) {
      state.SkipWithError("no renderer");
      return;
    }
    DrawFrames(state, renderer, [] { benchmark::ClobberMemory(); });
    delete renderer;
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("frame/gpu-1920x1080", [](benchmark::State& state) {
    sys::WindowDesc desc;
    desc.clientWidth = Frame.width;
    desc.clientHeight = Frame.height;
    desc.openGl = true;
    sys::Window* window = sys::videoInit() ? sys::windowCreate(desc) : nullptr;
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = Frame.width;
    params.clientHeight = params.virtualHeight = Frame.height;
    params.hwnd = window;
    tev::RenderDevice* renderer = window ? tev::D3DRendererCreate(params) : nullptr;
    if (!renderer) {
      state.SkipWithError("no GL context can be made here");
    } else {
      auto* gpu = static_cast<tev::Direct3DRenderer*>(renderer);
      DrawFrames(state, renderer, [gpu] {
        gpu->FrameEnd();
        gpu->Device()->Finish();
      });
      tev::D3DRendererDestroy(renderer);
    }
    if (window) sys::windowDestroy(window);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("frame/memcpy-1920x1080", [](benchmark::State& state) {
    std::vector<uint32_t> from(size_t(Frame.width) * Frame.height, 0xFF102030u), to(from.size());
    for (auto _ : state) {
      std::memcpy(to.data(), from.data(), from.size() * 4);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  tev::SelectPixelKernels();
  std::vector<std::pair<std::string, std::string>> pairs;
  RegisterLayerBlit({1280, 720}, pairs);
  RegisterLayerBlit({1920, 1080}, pairs);
  RegisterFrame();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  // Rates are the inverse of a run's time in its unit (milliseconds here).
  const double frame = reporter.RateOf("frame/1920x1080");
  const double copy = reporter.RateOf("frame/memcpy-1920x1080");
  if (frame > 0 && copy > 0)
    std::printf("\nframe 1920x1080: %.2f ms, %.1f x one full-frame memcpy (%.3f ms)\n", 1 / frame, copy / frame,
                1 / copy);
  const double gpu = reporter.RateOf("frame/gpu-1920x1080");
  if (frame > 0 && gpu > 0)
    std::printf("GPU frame 1920x1080: %.2f ms, %.2f x the software frame (goal: at most 4 on llvmpipe)\n", 1 / gpu,
                frame / gpu);
  benchmark::Shutdown();
  return 0;
}
