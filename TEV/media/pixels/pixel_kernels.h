// Software pixel kernels: routines over 32-bit pixel blocks in memory (the
// raster wave, the rule-mask alpha of mask wipes, colour maps, negative, two
// blurs, scaling, rectangle fill and copies). The software renderer draws
// with them, the GPU renderer uses them on CPU copies of its images, and
// transitions, thumbnails and sprite pixel operations call them directly.
//
// Pixels are 0xAARRGGBB words (bytes B, G, R, A), rows top-down; a pitch is
// the distance between row starts in pixels. The kernels allocate nothing and
// trust the blocks they are given (callers check sizes); they do clip where a
// rectangle or a scale could reach outside: FillRect32 to the block,
// CopyRect32 to its source, the scalers and the wave to both blocks. A scale
// of 0 or below (or not a number) draws nothing.
//
// Where a SIMD form exists (simd_level.h) it gives exactly the plain form's
// pixels.
#pragma once

#include <cstdint>
#include <span>

#include "TEV.h"

namespace tev {

// Blur weights: row k (level k) has 16 taps adding up to 2^(k + 1).
extern const uint8_t BlurKernelWeights[8][16];
// The sepia colour map: 256 entries of R, G, B, 0 indexed by luminance.
const uint8_t* SepiaColorMap();

// Raster wave: destination (i, j) takes source (i + dy(j), j + dx(i)), with
// sine offsets of amplitudes trunc(sourceHeight x undulateX x 0.1) across and
// trunc(sourceWidth x undulateY x 0.1) down; out-of-range pixels stay as they were.
void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                 int32_t sourceWidth, int32_t sourceHeight, float phase, float undulateX, float undulateY);
// Sets each destination alpha from the mask pixel's blue byte g: below the
// threshold 255, up to threshold + 31 (at most 255) (u - g) x 8, else 0.
void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold);
// Replaces each colour by the map entry of its luminance (B + 6 G + 3 R) / 10,
// or by that grey when map is null; alpha stays. map: 256 x (R, G, B, x).
void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map);
// Every pixel whose alpha is not 0 becomes its colour's complement, opaque.
void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch);
// Two-pass 16-tap blur at level 0 to 7 (other levels do nothing). The first
// pass goes into scratch (the renderer's block), which must hold width x rows
// pixels; a larger block is refused with a log line. destination may be source.
void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,
                     int32_t level, std::span<uint32_t> scratch);
// Weighted average of each inner pixel and its four neighbours (colour only),
// then the outer ring from its inner neighbours. With source == destination
// (as every caller passes) it runs in place in row order.
void SoftenFivePoint(const uint32_t* source, uint32_t* destination, int32_t width, int32_t rows, int32_t pitch);
// Nearest-neighbour and bilinear scaling (7-bit fixed-point steps) of a
// source with rows sourceWidth apart into min(destinationPitch,
// trunc(sourceWidth x scaleX)) x min(destinationRows, trunc(sourceHeight x scaleY)).
void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                  int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY);
void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                   int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY);
// Bilinear scaling of one byte per pixel (glyph coverage) with 8-bit
// weights; neighbours outside the source count as 0.
void ScaleBilinear8(uint8_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint8_t* source,
                    int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY);
// Fills the rectangle, clipped to the block of width x rows pixels.
void FillRect32(uint32_t* pixels, const TevRect& rect, uint32_t colour, int32_t pitch, int32_t width, int32_t rows);
// Copies the source block from (sourceX, sourceY) to the destination's top
// left: as many columns and rows as both the rest of the source and the
// destination hold.
void CopyRect32(uint32_t* destination, int32_t destinationWidth, int32_t destinationHeight, int32_t destinationPitch,
                const uint32_t* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                int32_t sourcePitch);
// Copies width x rows pixels as one run.
void CopyPixels32(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows);

// The forms behind the dispatching kernels above, for tests and benchmarks.
#define TEV_PIXEL_KERNEL_FORMS                                                                                         \
  void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,   \
                   int32_t sourceWidth, int32_t sourceHeight, float phase, float undulateX, float undulateY);          \
  void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold);     \
  void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map);                              \
  void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch);                                   \
  void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,      \
                       int32_t level, std::span<uint32_t> scratch);                                                    \
  void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,  \
                    int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY);                            \
  void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source, \
                     int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY);
namespace plain {
TEV_PIXEL_KERNEL_FORMS
}
namespace sse2 {
TEV_PIXEL_KERNEL_FORMS
}
namespace avx2 {
TEV_PIXEL_KERNEL_FORMS
}
#undef TEV_PIXEL_KERNEL_FORMS

}  // namespace tev
