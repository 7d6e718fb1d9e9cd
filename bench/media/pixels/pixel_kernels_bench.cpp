// Engine media benchmarks, each with its peer in the same run:
//   lz/decode          against memcpy of the same output (MB/s)
//   copy kernels       against memcpy of the same bytes
//   blur, scale, wave  plain form against the SIMD forms (Mpixel/s)
//   png/engine         PNG decoding through the engine's interface against libspng
// The picture is synthetic but image-like: gradients, flat shapes and mild noise.
#include <spng.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/image/image_codec.h"
#include "media/image/image_fixtures.h"
#include "media/image/lz_decoder.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/simd_level.h"
#include "peer_ratio.h"

namespace {

constexpr int32_t Width = 1024, Height = 768;

std::vector<uint32_t> MakePicture() {
  std::vector<uint32_t> pixels(size_t(Width) * Height);
  fixtures::Noise noise(11);
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      uint32_t r = uint32_t(x * 255 / Width), g = uint32_t(y * 255 / Height), b = 128;
      const int dx = x - 400, dy = y - 300;
      if (dx * dx + dy * dy < 150 * 150) r = 230, g = 180, b = 160;  // a flat disc
      if (x > 700 && y > 500) r = g = b = 40 + (noise.Next() & 7);   // a dark, slightly noisy block
      const uint32_t alpha = (x < 60 || y < 40) ? uint32_t(x + y) & 0xFF : 255;
      pixels[size_t(y) * Width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

const std::vector<uint32_t>& Picture() {
  static const std::vector<uint32_t> picture = MakePicture();
  return picture;
}

// The planes of a GE method-1 image of the picture, as the LZ stream holds them.
fixtures::Bytes Planes() {
  const auto& picture = Picture();
  fixtures::Bytes planes(picture.size() * 4);
  for (size_t i = 0; i < picture.size(); ++i)
    for (int c = 0; c < 4; ++c) planes[size_t(c) * picture.size() + i] = uint8_t(picture[i] >> (24 - 8 * c));
  return planes;
}

void SetPixelRate(benchmark::State& state, size_t pixels) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

using Kernel = std::function<void()>;

// A kernel in one form per level: plain always, SSE2 and AVX2 where the processor has them.
void RegisterForms(const std::string& name, size_t pixels, const std::function<Kernel(tev::SimdLevel)>& make,
                   std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::pair<tev::SimdLevel, const char*> forms[] = {
      {tev::SimdLevel::Plain, "plain"}, {tev::SimdLevel::Sse2, "sse2"}, {tev::SimdLevel::Avx2, "avx2"}};
  for (auto [level, suffix] : forms) {
    if (level > tev::DetectSimdLevel()) continue;
    const std::string full = name + "/" + suffix;
    Kernel kernel = make(level);
    benchmark::RegisterBenchmark(full.c_str(), [kernel, pixels](benchmark::State& state) {
      for (auto _ : state) {
        kernel();
        benchmark::ClobberMemory();
      }
      SetPixelRate(state, pixels);
    })->Unit(benchmark::kMicrosecond);
    if (level != tev::SimdLevel::Plain) pairs.emplace_back(full, name + "/plain");
  }
}

#define FORM(level, name)                              \
  ((level) == tev::SimdLevel::Avx2   ? tev::avx2::name \
   : (level) == tev::SimdLevel::Sse2 ? tev::sse2::name \
                                     : tev::plain::name)

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  static const std::vector<uint32_t>& picture = Picture();
  static std::vector<uint32_t> output(picture.size() * 4);
  static std::vector<uint32_t> scratch(picture.size());

  // LZ decoding against memcpy of the same output.
  static const fixtures::Bytes planes = Planes();
  static const fixtures::Bytes stream = fixtures::LzPack(planes);
  static fixtures::Bytes unpacked(planes.size());
  benchmark::RegisterBenchmark("lz/decode", [](benchmark::State& state) {
    for (auto _ : state) {
      tev::GeLzDecompress(unpacked, stream);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(unpacked.size()));
  });
  benchmark::RegisterBenchmark("lz/memcpy", [](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(unpacked.data(), planes.data(), planes.size());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planes.size()));
  });
  pairs.emplace_back("lz/decode", "lz/memcpy");

  // Copy kernels against memcpy of the same bytes.
  const int64_t pictureBytes = int64_t(picture.size()) * 4;
  benchmark::RegisterBenchmark("copy/CopyPixels32", [pictureBytes](benchmark::State& state) {
    for (auto _ : state) {
      tev::CopyPixels32(output.data(), picture.data(), Width, Height);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pictureBytes);
  });
  benchmark::RegisterBenchmark("copy/CopyRect32", [pictureBytes](benchmark::State& state) {
    // The picture into a destination with a wider pitch: row by row.
    for (auto _ : state) {
      tev::CopyRect32(output.data(), Width, Height, Width + 64, picture.data(), 0, 0, Width, Height, Width);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pictureBytes);
  });
  benchmark::RegisterBenchmark("copy/memcpy", [pictureBytes](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(output.data(), picture.data(), size_t(pictureBytes));
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * pictureBytes);
  });
  pairs.emplace_back("copy/CopyPixels32", "copy/memcpy");
  pairs.emplace_back("copy/CopyRect32", "copy/memcpy");

  // Kernels: plain against SIMD.
  const size_t pixels = picture.size();
  RegisterForms(
      "blur/level3", pixels,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, SeparableBlur16)(output.data(), picture.data(), Width, Height, Width, 3, scratch);
        };
      },
      pairs);
  RegisterForms(
      "scale/nearest-0.5", pixels / 4,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, ScaleNearest)(output.data(), Width / 2, Height / 2, picture.data(), Width, Height, 0.5f, 0.5f);
        };
      },
      pairs);
  RegisterForms(
      "scale/nearest-1.5", pixels * 9 / 4,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, ScaleNearest)
          (output.data(), Width * 3 / 2, Height * 3 / 2, picture.data(), Width, Height, 1.5f, 1.5f);
        };
      },
      pairs);
  RegisterForms(
      "scale/bilinear-2.0", pixels * 4,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, ScaleBilinear)(output.data(), Width * 2, Height * 2, picture.data(), Width, Height, 2.0f, 2.0f);
        };
      },
      pairs);
  RegisterForms(
      "wave/both", pixels,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, WaveDistort)(output.data(), Width, Height, picture.data(), Width, Height, 0.3f, 0.02f, 0.02f);
        };
      },
      pairs);
  RegisterForms(
      "wave/horizontal", pixels,
      [](tev::SimdLevel level) -> Kernel {
        return [level] {
          FORM(level, WaveDistort)(output.data(), Width, Height, picture.data(), Width, Height, 0.3f, 0.02f, 0.0f);
        };
      },
      pairs);

  // PNG decoding: the engine's interface against libspng on the same file.
  static const fixtures::Bytes png = fixtures::EncodePng(picture, Width, Height);
  benchmark::RegisterBenchmark("png/engine", [pixels](benchmark::State& state) {
    for (auto _ : state) {
      tev::ScopedPixelBuffer image;
      if (!tev::DecodePng(png, image.get())) state.SkipWithError("decode failed");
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
  pairs.emplace_back("png/engine", "png/libspng");

  return bench::RunWithPeerRatios(argc, argv, pairs);
}
