// Pieces shared by the plain and SIMD forms of the pixel kernels, so that
// every form starts from the same sizes, steps and offsets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error_report.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/scale_step.h"
#include "media/pixels/sine_table.h"

namespace tev {

// trunc(value) clamped to [-limit, limit]; 0 for not a number.
int64_t TruncClamped(double value, int64_t limit);

// Steps (fixed point, 7 or 8 fraction bits) and the destination block that a
// scale covers, all from scale_step.h (single precision, as every resampler
// of the engine works them out); columns and rows are 0 when the scale draws
// nothing.
struct ScaleSetup {
  int64_t stepX = 0;
  int64_t stepY = 0;
  int32_t columns = 0;
  int32_t rows = 0;
};
ScaleSetup SetupScale(float scaleX, float scaleY, int32_t sourceWidth, int32_t sourceHeight, int32_t destinationPitch,
                      int32_t destinationRows, int fractionBits);

// The source row or column of destination index i: (i x step) >> shift, kept
// inside the source (it is already inside for every valid scale; the bound
// only guards rounding at the far edge).
inline int32_t SourceIndex(int64_t i, int64_t step, int shift, int32_t limit) {
  return int32_t(std::min<int64_t>((i * step) >> shift, limit - 1));
}

// The raster wave's block, amplitudes and phase; offsets in 64 bits.
struct WaveSetup {
  int32_t columns = 0;
  int32_t rows = 0;
  int64_t amplitudeX = 0;
  int64_t amplitudeY = 0;
  int64_t phaseIndex = 0;
  int64_t OffsetX(int64_t row) const { return (int64_t{EngineSine(phaseIndex + row)} * amplitudeX) >> 16; }
  int64_t OffsetY(int64_t column) const { return (int64_t{EngineSine(phaseIndex + column)} * amplitudeY) >> 16; }
};
WaveSetup SetupWave(int32_t destinationPitch, int32_t destinationRows, int32_t sourceWidth, int32_t sourceHeight,
                    float phase, float undulateX, float undulateY);

// One output pixel of a blur pass at position x of a line of length pixels
// (step pixels apart). Inside (x >= 8 and x + 8 < length) each channel is the
// weighted sum of the 16 taps x - 8 .. x + 7 shifted right by level + 1. At
// the edges only taps inside the line count: the sum over those whose alpha
// is not 0, divided by the weights of all taps inside; with no alpha at all
// the centre pixel is kept.
inline uint32_t BlurAt(const uint32_t* line, ptrdiff_t step, int32_t length, int32_t x, int32_t level) {
  const uint8_t* weights = BlurKernelWeights[level];
  uint32_t sums[4] = {0, 0, 0, 0};
  if (x >= 8 && x + 8 < length) {
    for (int n = 0; n < 16; ++n) {
      const uint32_t pixel = line[(x - 8 + n) * step];
      for (int c = 0; c < 4; ++c) sums[c] += weights[n] * ((pixel >> (8 * c)) & 0xFF);
    }
    const int shift = level + 1;
    return sums[0] >> shift | (sums[1] >> shift) << 8 | (sums[2] >> shift) << 16 | (sums[3] >> shift) << 24;
  }
  uint32_t weightSum = 0;
  for (int n = 0; n < 16; ++n) {
    const int32_t at = x - 8 + n;
    if (at < 0 || at >= length) continue;
    weightSum += weights[n];
    const uint32_t pixel = line[at * step];
    if (!(pixel >> 24)) continue;
    for (int c = 0; c < 4; ++c) sums[c] += weights[n] * ((pixel >> (8 * c)) & 0xFF);
  }
  if (sums[3] == 0) return line[x * step];
  return sums[0] / weightSum | (sums[1] / weightSum) << 8 | (sums[2] / weightSum) << 16 | (sums[3] / weightSum) << 24;
}

// True when a blur can run: a level 0 to 7, a non-empty block and a scratch
// block for it (a larger block is refused with a log line).
inline bool BlurArgumentsUsable(int32_t width, int32_t rows, int32_t level, std::span<uint32_t> scratch) {
  if (level < 0 || level > 7 || width <= 0 || rows <= 0) return false;
  if (uint64_t(width) * uint64_t(rows) > scratch.size()) {
    LogError("blur refused: %dx%d pixels exceed the scratch block of %zu pixels", width, rows, scratch.size());
    return false;
  }
  return true;
}

}  // namespace tev
