// The SIMD forms of the GE reconstruction steps and the pixel kernels give
// exactly the plain forms' pixels, on random images of awkward sizes (tails
// shorter than a vector, single rows and columns, blocks shorter than the
// blur's 16 taps).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media/image/ge_image.h"
#include "media/image/image_fixtures.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/simd_level.h"

namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

struct Size {
  int32_t width;
  int32_t height;
};
// Covers a single pixel, single rows and columns, sizes just below and past multiples of 16 (17,
// 33) and odd ones such as 45x37, so every form meets partial vector tails.
constexpr Size Sizes[] = {{1, 1}, {2, 2}, {3, 5}, {7, 3}, {16, 16}, {17, 9}, {33, 20}, {64, 1}, {1, 40}, {45, 37}};

// Names the SIMD levels this processor runs; the plain form is the reference.
std::vector<tev::SimdLevel> SimdLevels() {
  // Stays empty without x86 SIMD, so both tests then make no comparisons at all.
  std::vector<tev::SimdLevel> levels;
#if TEV_HAVE_X86_SIMD
  // Sse2 is added when the detected level is at least Sse2, and Avx2 as well when it reaches Avx2;
  // the enum's order decides.
  if (tev::DetectSimdLevel() >= tev::SimdLevel::Sse2) levels.push_back(tev::SimdLevel::Sse2);
  if (tev::DetectSimdLevel() >= tev::SimdLevel::Avx2) levels.push_back(tev::SimdLevel::Avx2);
#endif
  return levels;
}

std::string Describe(tev::SimdLevel level, Size size, const std::string& what) {
  // Any level other than Avx2 is labelled sse2, since SimdLevels only yields the two x86 levels.
  return std::string(level == tev::SimdLevel::Avx2 ? "avx2 " : "sse2 ") + std::to_string(size.width) + "x" +
         std::to_string(size.height) + " " + what;
}

TEST(SimdFormsTest, GeStepsEqualThePlainForms) {
  fixtures::Noise noise(1);
  for (tev::SimdLevel level : SimdLevels()) {
    for (Size size : Sizes) {
      // Three extra pixels per row, prefilled with 0x5A5A5A5A like the rest, so a form that writes
      // past the row width differs from one that does not.
      const int32_t pitch = size.width + 3;
      const size_t pixels = size_t(size.width) * size.height;
      auto run = [&](auto plainForm, auto simdForm, const std::string& what) {
        Pixels expected(size_t(pitch) * size.height, 0x5A5A5A5A), actual = expected;
        plainForm(expected.data());
        simdForm(actual.data());
        EXPECT_EQ(actual, expected) << Describe(level, size, what);
      };
      const Bytes planes = noise.BytesOf(pixels * 4);
      run(
          [&](uint32_t* out) {
            tev::plain::GePlanarToArgb(planes.data(), uint32_t(pixels), size.width, size.height, out, pitch);
          },
          [&](uint32_t* out) {
            tev::sse2::GePlanarToArgb(planes.data(), uint32_t(pixels), size.width, size.height, out, pitch);
          },
          "planar");
      // One byte per pixel plus two per whole group of four: 16x16 gives 256 + 128 = 384 bytes,
      // 3x5 gives 15 + 3 * 2 = 21, and 1x1 just 1.
      const Bytes ycbcr = noise.BytesOf(pixels / 4 * 2 + pixels);
      run([&](uint32_t* out) { tev::plain::GeYcbcrToArgb(ycbcr.data(), size.width, size.height, out, pitch); },
          [&](uint32_t* out) { tev::sse2::GeYcbcrToArgb(ycbcr.data(), size.width, size.height, out, pitch); }, "ycbcr");
      for (int bits : {24, 32}) {
        // Filter bytes 0, 1, 2, 4 and others mixed, then random rows.
        Bytes block;
        // Rows cycle through filter bytes 1, 2, 4, 0 by y % 4, and every sixth row (y % 6 == 5)
        // takes a random byte instead.
        for (int32_t y = 0; y < size.height; ++y)
          block.push_back(uint8_t(y % 6 == 5 ? noise.Next() : (1 << (y % 4)) & 7));
        // All pixel bytes follow the filter bytes, bits / 8 of them per pixel.
        fixtures::Append(block, noise.BytesOf(pixels * (bits / 8)));
        run([&](uint32_t* out) { tev::plain::GeRowPredict(block.data(), size.width, size.height, bits, out, pitch); },
            [&](uint32_t* out) { tev::sse2::GeRowPredict(block.data(), size.width, size.height, bits, out, pitch); },
            "row predict " + std::to_string(bits));
      }
    }
  }
}

// Runs one kernel in the plain form and in the level's form on copies of
// the same destination, and compares.
template <typename Kernel>
void Compare(tev::SimdLevel level, Size size, const std::string& what, const Pixels& start, Kernel kernel) {
  // Each kernel works in place on its own copy, so both start from identical pixels.
  Pixels expected = start, actual = start;
  kernel(tev::SimdLevel::Plain, expected.data());
  kernel(level, actual.data());
  EXPECT_EQ(actual, expected) << Describe(level, size, what);
}

// The form of a kernel for a level.
#define FORM(level, name)                              \
  ((level) == tev::SimdLevel::Avx2   ? tev::avx2::name \
   : (level) == tev::SimdLevel::Sse2 ? tev::sse2::name \
                                     : tev::plain::name)

TEST(SimdFormsTest, KernelsEqualThePlainForms) {
  fixtures::Noise noise(2);
  for (tev::SimdLevel level : SimdLevels()) {
    for (Size size : Sizes) {
      const size_t count = size_t(size.width) * size.height;
      const Pixels source = noise.Pixels(count);
      // Sixty-four pixels longer than the image, so writes beyond its last pixel are compared too.
      const Pixels start = noise.Pixels(count + 64);
      const Pixels mask = noise.Pixels(count);
      std::vector<uint32_t> scratch(count);

      // Thresholds below 0 and above 255 as well as the edges 0 and 255 and values between.
      for (int threshold : {-5, 0, 1, 100, 224, 240, 255, 300})
        Compare(level, size, "rule mask " + std::to_string(threshold), start, [&](tev::SimdLevel l, uint32_t* out) {
          FORM(l, RuleMaskAlpha)(out, mask.data(), size.width, size.height, threshold);
        });
      // A null map is a case of its own, labelled grey, beside the sepia table.
      for (const uint8_t* map : {static_cast<const uint8_t*>(nullptr), tev::SepiaColorMap()})
        Compare(level, size, map ? "sepia" : "grey", start, [&](tev::SimdLevel l, uint32_t* out) {
          FORM(l, ColorMapLookup)(out, size.width, size.height, map);
        });
      Compare(level, size, "negative", start, [&](tev::SimdLevel l, uint32_t* out) {
        // The width is one less than the pitch when the image is wider than one pixel, so each
        // row's last pixel must stay as it was; for 17x9, 16 of 17 pixels per row change.
        FORM(l, NegativePixels)(out, size.width - 1 > 0 ? size.width - 1 : size.width, size.height, size.width);
      });
      for (int blurLevel = 0; blurLevel < 8; ++blurLevel)
        Compare(level, size, "blur " + std::to_string(blurLevel), start, [&](tev::SimdLevel l, uint32_t* out) {
          FORM(l, SeparableBlur16)(out, source.data(), size.width, size.height, size.width, blurLevel, scratch);
        });
      // Destination blocks of their own shape: a pitch wider than the image.
      const int32_t pitch = size.width * 2 + 5, rows = size.height * 2 + 3;
      // For 3x5 the canvas is 11 pixels wide and 13 rows high, larger than the source in both
      // directions.
      const Pixels canvas = noise.Pixels(size_t(pitch) * rows);
      for (float scale : {0.1f, 0.2f, 0.25f, 1.0f / 3.0f, 0.37f, 0.4f, 0.5f, 2.0f / 3.0f, 0.8f, 1.0f, 1.7f, 2.0f, 3.0f})
        for (float scaleY : {scale, 1.0f}) {
          const std::string scales = std::to_string(scale) + "/" + std::to_string(scaleY);
          Compare(level, size, "nearest " + scales, canvas, [&](tev::SimdLevel l, uint32_t* out) {
            FORM(l, ScaleNearest)(out, pitch, rows, source.data(), size.width, size.height, scale, scaleY);
          });
          Compare(level, size, "bilinear " + scales, canvas, [&](tev::SimdLevel l, uint32_t* out) {
            FORM(l, ScaleBilinear)(out, pitch, rows, source.data(), size.width, size.height, scale, scaleY);
          });
        }
      struct Wave {
        float phase, x, y;
      };
      // Includes a zero wave, negative phases and offsets, and 1e7, far beyond any image size
      // here.
      for (Wave wave : {Wave{0, 0, 0}, Wave{0.1f, 3, 0}, Wave{0.6f, -4, 0}, Wave{0.3f, 0, 5}, Wave{0.9f, 2, -6},
                        Wave{0.45f, 40, 40}, Wave{2.5f, 1e7f, 1e7f}, Wave{-0.3f, 0.5f, 9}})
        Compare(level, size, "wave " + std::to_string(wave.phase), canvas, [&](tev::SimdLevel l, uint32_t* out) {
          FORM(l, WaveDistort)(out, pitch, rows, source.data(), size.width, size.height, wave.phase, wave.x, wave.y);
        });
    }
  }
}

#undef FORM

}  // namespace
