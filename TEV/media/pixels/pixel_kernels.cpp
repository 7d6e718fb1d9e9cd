// The plain forms of the pixel kernels (the exact reference), the kernels
// that have only one form, and the dispatch to the SIMD forms. Kernels run on
// the caller's thread and share nothing but the read-only tables.
#include "media/pixels/pixel_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error_report.h"
#include "media/pixels/pixel_kernels_internal.h"
#include "media/pixels/simd_level.h"
#include "media/pixels/sine_table.h"

namespace tev {

const uint8_t BlurKernelWeights[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},          // level 0
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},          // level 1
    {0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 0, 0, 0},          // level 2
    {0, 0, 0, 0, 1, 1, 2, 4, 4, 2, 1, 1, 0, 0, 0, 0},          // level 3
    {0, 0, 0, 1, 1, 2, 4, 8, 8, 4, 2, 1, 1, 0, 0, 0},          // level 4
    {0, 0, 2, 2, 4, 4, 8, 12, 12, 8, 4, 4, 2, 2, 0, 0},        // level 5
    {0, 4, 4, 8, 8, 8, 16, 16, 16, 16, 8, 8, 8, 4, 4, 0},      // level 6
    {8, 8, 8, 8, 16, 16, 32, 32, 32, 32, 16, 16, 8, 8, 8, 8},  // level 7
};

int64_t TruncClamped(double value, int64_t limit) {
  if (!(value == value)) return 0;  // not a number
  if (value > double(limit)) return limit;
  if (value < -double(limit)) return -limit;
  return static_cast<int64_t>(std::trunc(value));
}

ScaleSetup SetupScale(float scaleX, float scaleY, int32_t sourceWidth, int32_t sourceHeight, int32_t destinationPitch,
                      int32_t destinationRows, int fractionBits) {
  ScaleSetup setup;
  if (!(scaleX > 0) || !(scaleY > 0) || sourceWidth <= 0 || sourceHeight <= 0 || destinationPitch <= 0 ||
      destinationRows <= 0)
    return setup;
  setup.stepX = ScaleStep(scaleX, fractionBits);
  setup.stepY = ScaleStep(scaleY, fractionBits);
  setup.columns = ScaledLength(sourceWidth, scaleX, destinationPitch);
  setup.rows = ScaledLength(sourceHeight, scaleY, destinationRows);
  return setup;
}

WaveSetup SetupWave(int32_t destinationPitch, int32_t destinationRows, int32_t sourceWidth, int32_t sourceHeight,
                    float phase, float undulateX, float undulateY) {
  WaveSetup setup;
  setup.columns = std::min(destinationPitch, sourceWidth);
  setup.rows = std::min(destinationRows, sourceHeight);
  // Amplitudes are clamped far beyond any image so the 64-bit products below
  // cannot overflow; offsets that large leave every pixel out of range either way.
  constexpr int64_t Limit = int64_t{1} << 40;
  setup.amplitudeX = TruncClamped(double(sourceHeight) * double(undulateX) * 0.1, Limit);
  setup.amplitudeY = TruncClamped(double(sourceWidth) * double(undulateY) * 0.1, Limit);
  setup.phaseIndex = TruncClamped(double(phase) * 511.0, Limit);
  return setup;
}

namespace plain {

void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                 int32_t sourceWidth, int32_t sourceHeight, float phase, float undulateX, float undulateY) {
  const WaveSetup wave =
      SetupWave(destinationPitch, destinationRows, sourceWidth, sourceHeight, phase, undulateX, undulateY);
  // With one amplitude 0 its offsets are all 0, so the one rule below also
  // gives the one-direction waves and, with both 0, the plain copy.
  for (int32_t i = 0; i < wave.rows; ++i) {
    const int64_t dx = wave.OffsetX(i);
    for (int32_t j = 0; j < wave.columns; ++j) {
      const int64_t row = i + wave.OffsetY(j);
      const int64_t column = j + dx;
      if (row < 0 || row >= wave.rows || column < 0 || column >= wave.columns) continue;
      destination[size_t(i) * destinationPitch + j] = source[size_t(row) * sourceWidth + size_t(column)];
    }
  }
}

void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold) {
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(rows, 0));
  const int32_t upper = std::min(threshold + 31, 255);
  for (size_t i = 0; i < count; ++i) {
    const int32_t level = int32_t(mask[i] & 0xFF);
    const uint32_t alpha = level < threshold ? 255u : level < upper ? uint32_t(upper - level) * 8 : 0u;
    destination[i] = (destination[i] & 0x00FFFFFFu) | alpha << 24;
  }
}

void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map) {
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(rows, 0));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t level = ((p & 0xFF) + 6 * ((p >> 8) & 0xFF) + 3 * ((p >> 16) & 0xFF)) / 10;
    uint32_t r = level, g = level, b = level;
    if (map) {
      r = map[4 * level];
      g = map[4 * level + 1];
      b = map[4 * level + 2];
    }
    pixels[i] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
  }
}

void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch) {
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* row = pixels + size_t(y) * pitch;
    for (int32_t x = 0; x < width; ++x)
      if (row[x] >> 24) row[x] = ~row[x] | 0xFF000000u;
  }
}

void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,
                     int32_t level, std::span<uint32_t> scratch) {
  if (!BlurArgumentsUsable(width, rows, level, scratch)) return;
  // Horizontal pass into the scratch block (rows width pixels apart), then
  // the vertical pass from it into the destination.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      scratch[size_t(y) * width + x] = BlurAt(source + size_t(y) * pitch, 1, width, x, level);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      destination[size_t(y) * pitch + x] = BlurAt(scratch.data() + x, width, rows, y, level);
}

void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                  int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 7);
  for (int32_t i = 0; i < scale.rows; ++i) {
    const uint32_t* in = source + size_t(SourceIndex(i, scale.stepY, 7, sourceHeight)) * sourceWidth;
    uint32_t* out = destination + size_t(i) * destinationPitch;
    for (int32_t j = 0; j < scale.columns; ++j) out[j] = in[SourceIndex(j, scale.stepX, 7, sourceWidth)];
  }
}

void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                   int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 7);
  for (int32_t i = 0; i < scale.rows; ++i) {
    const int64_t y = i * scale.stepY;
    const int32_t u = SourceIndex(i, scale.stepY, 7, sourceHeight);
    const uint32_t fy = uint32_t(y & 127);
    const bool lastRow = u == sourceHeight - 1;
    const uint32_t* row = source + size_t(u) * sourceWidth;
    const uint32_t* below = lastRow ? row : row + sourceWidth;
    uint32_t* out = destination + size_t(i) * destinationPitch;
    for (int32_t j = 0; j < scale.columns; ++j) {
      const int64_t x = j * scale.stepX;
      const int32_t v = SourceIndex(j, scale.stepX, 7, sourceWidth);
      const uint32_t fx = uint32_t(x & 127);
      const bool lastColumn = v == sourceWidth - 1;
      // Right and below fall back to P00 on the last column and row, and
      // below-right falls back to P00 on either (not to the pixel below on
      // the last column), as the engine has always drawn scaled sprites.
      const uint32_t p00 = row[v];
      const uint32_t p01 = lastColumn ? p00 : row[v + 1];
      const uint32_t p10 = lastRow ? p00 : below[v];
      const uint32_t p11 = lastRow || lastColumn ? p00 : below[v + 1];
      uint32_t result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c00 = (p00 >> shift) & 0xFF, c01 = (p01 >> shift) & 0xFF;
        const uint32_t c10 = (p10 >> shift) & 0xFF, c11 = (p11 >> shift) & 0xFF;
        const uint32_t top = (128 - fx) * c00 + fx * c01;
        const uint32_t bottom = (128 - fx) * c10 + fx * c11;
        result |= (((128 - fy) * top + fy * bottom) >> 14) << shift;
      }
      out[j] = result;
    }
  }
}

}  // namespace plain

void ScaleBilinear8(uint8_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint8_t* source,
                    int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 8);
  auto at = [&](int64_t u, int64_t v) -> uint32_t {
    return u < sourceHeight && v < sourceWidth ? source[size_t(u) * sourceWidth + size_t(v)] : 0u;
  };
  for (int32_t i = 0; i < scale.rows; ++i) {
    const int32_t u = SourceIndex(i, scale.stepY, 8, sourceHeight);
    const uint32_t fy = uint32_t((i * scale.stepY) & 255);
    uint8_t* out = destination + size_t(i) * destinationPitch;
    for (int32_t j = 0; j < scale.columns; ++j) {
      const int32_t v = SourceIndex(j, scale.stepX, 8, sourceWidth);
      const uint32_t fx = uint32_t((j * scale.stepX) & 255);
      const uint32_t top = (256 - fx) * at(u, v) + fx * at(u, v + 1);
      const uint32_t bottom = (256 - fx) * at(u + 1, v) + fx * at(u + 1, v + 1);
      out[j] = uint8_t(((256 - fy) * top + fy * bottom) >> 16);
    }
  }
}

void SoftenFivePoint(const uint32_t* source, uint32_t* destination, int32_t width, int32_t rows, int32_t pitch) {
  if (width < 2 || rows < 2) return;
  if (source != destination) {
    // Separate blocks: start from a copy, so that the ring (filled from the
    // destination below) never reads pixels that were not written.
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(destination + size_t(y) * pitch, source + size_t(y) * pitch, size_t(width) * 4);
  }
  // Inner pixels in row order. Reading the neighbours from source means that,
  // in place, the left and upper ones are already softened.
  for (int32_t y = 1; y + 1 < rows; ++y) {
    for (int32_t x = 1; x + 1 < width; ++x) {
      const uint32_t* at = source + size_t(y) * pitch + x;
      const uint32_t centre = *at, left = at[-1], right = at[1], above = at[-pitch], below = at[pitch];
      uint32_t result = centre & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = 4 * ((centre >> shift) & 0xFF) + ((left >> shift) & 0xFF) + ((right >> shift) & 0xFF) +
                             ((above >> shift) & 0xFF) + ((below >> shift) & 0xFF);
        result |= (sum >> 3) << shift;
      }
      destination[size_t(y) * pitch + x] = result;
    }
  }
  // The outer ring, in this order: the top row (all but its last pixel) from
  // the row below, the right column (all but its last pixel) from the left,
  // the bottom row from its right end (all but its first pixel) from above,
  // the left column from the bottom (all but its top pixel) from the right.
  uint32_t* d = destination;
  const size_t p = size_t(pitch);
  for (int32_t x = 0; x + 1 < width; ++x) d[x] = d[p + x];
  for (int32_t y = 0; y + 1 < rows; ++y) d[y * p + width - 1] = d[y * p + width - 2];
  for (int32_t x = width - 1; x >= 1; --x) d[(rows - 1) * p + x] = d[(rows - 2) * p + x];
  for (int32_t y = rows - 1; y >= 1; --y) d[y * p] = d[y * p + 1];
}

void FillRect32(uint32_t* pixels, const TevRect& rect, uint32_t colour, int32_t pitch, int32_t width, int32_t rows) {
  const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int32_t right = std::min(rect.right, width), bottom = std::min(rect.bottom, rows);
  if (right <= left || bottom <= top) return;
  for (int32_t y = top; y < bottom; ++y) std::fill_n(pixels + size_t(y) * pitch + left, right - left, colour);
}

void CopyRect32(uint32_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t destinationPitch,
                const uint32_t* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                int32_t sourcePitch) {
  if (sourceX < 0 || sourceY < 0) return;
  // Only what remains of the source right of and below the start is copied.
  const int64_t columns = std::min<int64_t>(int64_t{sourceWidth} - sourceX, destinationWidth);
  const int64_t rows = std::min<int64_t>(int64_t{sourceHeight} - sourceY, destinationHeight);
  if (columns <= 0 || rows <= 0) return;
  const uint32_t* from = source + size_t(sourceY) * sourcePitch + sourceX;
  for (int64_t y = 0; y < rows; ++y)
    std::memcpy(destination + size_t(y) * destinationPitch, from + size_t(y) * sourcePitch, size_t(columns) * 4);
}

void CopyPixels32(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  std::memcpy(destination, source, size_t(width) * size_t(rows) * 4);
}

// Dispatch: the widest form the processor offers, unless the plain form is forced.
#if TEV_HAVE_X86_SIMD
#define TEV_DISPATCH(name, ...)                  \
  if (UseAvx2()) return avx2::name(__VA_ARGS__); \
  if (UseSse2()) return sse2::name(__VA_ARGS__); \
  return plain::name(__VA_ARGS__)
#else
#define TEV_DISPATCH(name, ...) return plain::name(__VA_ARGS__)
#endif

void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                 int32_t sourceWidth, int32_t sourceHeight, float phase, float undulateX, float undulateY) {
  TEV_DISPATCH(WaveDistort, destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, phase,
               undulateX, undulateY);
}
void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold) {
  TEV_DISPATCH(RuleMaskAlpha, destination, mask, width, rows, threshold);
}
void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map) {
  TEV_DISPATCH(ColorMapLookup, pixels, width, rows, map);
}
void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch) {
  TEV_DISPATCH(NegativePixels, pixels, width, rows, pitch);
}
void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,
                     int32_t level, std::span<uint32_t> scratch) {
  TEV_DISPATCH(SeparableBlur16, destination, source, width, rows, pitch, level, scratch);
}
void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                  int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  TEV_DISPATCH(ScaleNearest, destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, scaleX,
               scaleY);
}
void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                   int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  TEV_DISPATCH(ScaleBilinear, destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, scaleX,
               scaleY);
}

#undef TEV_DISPATCH

}  // namespace tev
