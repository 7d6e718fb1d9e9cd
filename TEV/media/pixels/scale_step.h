// Fixed-point steps and scaled sizes from a float scale, for every piece of
// code that resamples a picture: the scaling kernels (pixel_kernels.h), the
// software renderer's rotating blit (dib_blit.h) and the GPU renderer. One
// place, so that all of them pick the same source pixels for a scale.
//
// Everything here is worked out in single precision, as the scale itself is a
// float. A division in double precision gives a step one lower for many
// scales: 128 / (1/3) is 384 in single precision but 383.99998 in double
// (the float 1/3 is a little above a third), so a third of a 9-pixel row would
// pick pixels 0, 2, 5 instead of 0, 3, 6. The same holds for 2/3, 0.1, 0.2,
// 0.4 and 0.8.
//
// The functions work on values only; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tev {

// The step through the source for one destination pixel at a positive scale,
// in fixed point with fractionBits fraction bits (7 for the 32-bit kernels,
// 8 for the 8-bit kernel and the blit): trunc(2^fractionBits / scale) in
// single precision. A quotient beyond the int32 range (a scale near 0) gives
// INT32_MAX; a scale that is not a number gives 0.
inline int32_t ScaleStep(float scale, int fractionBits) {
  const float step = static_cast<float>(int32_t{1} << fractionBits) / scale;
  if (!(step == step)) return 0;
  if (step >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (step <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(step);
}

// The number of destination pixels that length source pixels cover at a
// positive scale: trunc(length x scale) in single precision, clamped to
// 0..limit (a scale that is not a number covers nothing).
inline int32_t ScaledLength(int32_t length, float scale, int32_t limit) {
  const float covered = static_cast<float>(length) * scale;
  if (!(covered > 0.0f)) return 0;
  if (covered >= 2147483648.0f) return limit;
  return std::min(static_cast<int32_t>(covered), limit);
}

}  // namespace tev
