// Pixel kernels, each with its peer in the same run:
//   copy kernels       against memcpy of the same bytes
//   blur, scale, wave  plain form against the SIMD forms (Mpixel/s)
// The picture is the 1024 x 768 benchmark picture (gradients, flat shapes and
// mild noise).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/simd_level.h"
#include "peer_ratio.h"

namespace {

constexpr int32_t Width = 1024, Height = 768;

// Built once on first call and shared by every benchmark, so all kernels read the same pixels.
const std::vector<uint32_t>& Picture() {
  static const std::vector<uint32_t> picture = bench::MakePicture(Width, Height);
  return picture;
}

// The counter is a rate, so the library divides it by elapsed time: pixels is the output pixel
// count of one call, and the result is output megapixels per second.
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
    // Only forms the processor supports are registered. This relies on the SimdLevel order Plain <
    // Sse2 < Avx2, and a skipped form adds no pair.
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
    // Each SIMD form is paired with the plain form of the same kernel; the plain form is only ever
    // the peer.
    if (level != tev::SimdLevel::Plain) pairs.emplace_back(full, name + "/plain");
  }
}

// All three branches of the conditional must have one common type, so the plain, SSE2 and AVX2
// forms of a kernel need the same signature. The level is tested on each call, inside the kernel's
// lambda.
#define FORM(level, name)                              \
  ((level) == tev::SimdLevel::Avx2   ? tev::avx2::name \
   : (level) == tev::SimdLevel::Sse2 ? tev::sse2::name \
                                     : tev::plain::name)

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // These are static so the capture-less lambdas below can reach them.
  static const std::vector<uint32_t>& picture = Picture();
  // Four pictures' worth, enough for the largest output: bilinear 2.0 writes 2048 x 1536 = 4 x
  // 1024 x 768.
  static std::vector<uint32_t> output(picture.size() * 4);
  // One picture's worth, passed to the blur.
  static std::vector<uint32_t> scratch(picture.size());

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
      // A pitch of Width + 64 over Height rows is 1088 x 768, which fits in output. Only the
      // picture's bytes are counted, the same bytes as memcpy.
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
          // The same call as wave/both, except the last parameter is 0 instead of 0.02.
          FORM(level, WaveDistort)(output.data(), Width, Height, picture.data(), Width, Height, 0.3f, 0.02f, 0.0f);
        };
      },
      pairs);

  return bench::RunWithPeerRatios(argc, argv, pairs);
}
