// The software renderer's drawing surface and its blitter: copy, alpha,
// additive and multiply blends of a source image onto the surface, with the
// rotating and scaling resampler for turned or scaled sprites.
//
// Blend formulas, per channel of 0 to 255, s the source pixel (alpha sa), d
// the destination, k the colour multiplier (alpha ka); every division
// truncates and every result is at most 255:
//   copy      d = s, alpha included
//   alpha     pixels with sa = 0 are skipped; m = sa ka / 256;
//             d = (d (256 - m) + (s k / 256) m) / 256 for the colours; alpha 255
//   additive  pixels with sa = 0 are skipped; every channel, alpha included,
//             d = min(255, d + ka (s sa / 256) / 256)
//   multiply  pixels with sa = 0 are skipped; every channel, alpha included,
//             d = d (ka (s sa / 256) / 256) / 256
// Opaque white drawn with colour 0xFFFFFFFF onto black gives 0xFFFCFCFC.
//
// Limits: the resampler works in a 128 MiB work buffer of two 4096 x 4096
// halves. A source rectangle is first clipped to its image; a rectangle
// larger than 4096 in either direction is resampled from its top-left
// 4096 x 4096 pixels; the resampled square is at most 4096 pixels a side; a
// side of 0 or below (a scale of 0, a negative or not-a-number scale) draws
// nothing. Nothing outside the work buffer, the image or the surface is ever
// read or written.
//
// The game thread draws (inside RenderLock); nothing here is shared otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "media/pixels/pixel_buffer.h"

namespace tev {

inline constexpr int32_t WorkSquareSide = 4096;
inline constexpr size_t WorkHalfPixels = size_t{WorkSquareSide} * WorkSquareSide;
inline constexpr size_t WorkBufferPixels = 2 * WorkHalfPixels;  // 0x8000000 bytes

// What a blit draws: the destination position, scale and rotation (1/512
// turn), the colour multiplier and the source rectangle in the image.
struct DibDrawParams {
  int32_t x;
  int32_t y;
  float scaleX;
  float scaleY;
  int32_t rotation;
  uint32_t color;
  TevRect source;
};

// The back buffer and the state of the next blit.
struct DibSurface {
  PixelBuffer backBuffer;      // the picture: width x height, top-down
  uint32_t* target = nullptr;  // where drawing goes (the back buffer or an effect surface)
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* workBuffer = nullptr;       // WorkBufferPixels words of scratch for the resampler
  int32_t blendMode = 0;                // DibBlend* of render_mode.h
  const PixelBuffer* source = nullptr;  // the image the next blit reads
  // The present's stretch settings for a larger and a smaller destination
  // (1 colour-on-colour, 2 halftone) and the mode the last present used.
  int32_t stretchUp = 1;
  int32_t stretchDown = 1;
  int32_t stretchMode = 1;
};

// Draws surface.source with params in surface.blendMode onto surface.target
// (rows surface.width apart). 0 when there is no source (or it has no
// pixels), else 1.
int32_t DibBlit(DibSurface& surface, const DibDrawParams& params);

// Where an unscaled, unrotated draw lands: its first source pixel (rows stride
// apart) and the rectangle it covers on the surface, clipped to both.
struct DibPlacement {
  const uint32_t* pixels;
  int64_t stride;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The placement of image drawn with params (scale 1, no rotation) on a
// surface of width x height, as DibBlit would draw it; false when nothing of
// it lands on the surface.
bool DibPlace(const PixelBuffer& image, const DibDrawParams& params, int32_t width, int32_t height,
              DibPlacement* placement);

using BlendRowFunction = void (*)(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);

// The row of a blend (DibBlend*) in the SIMD form the processor runs, or the
// plain form; every form gives the plain form's pixels.
BlendRowFunction BlendRowOf(int32_t blendMode);

// One row of count pixels in a blend (DibBlend*), through BlendRowOf.
void BlendRow(int32_t blendMode, uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);

// The alpha blend of a row onto pixels that are all clear, a colour whose
// colour channels are 0 (its alpha may be anything): the pixels
// BlendRowAlpha gives over a row filled with clear, written without reading
// the destination. In the SIMD form the processor runs.
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear);

// The pixels of a row from destination before its first pixel on a boundary
// of `bytes` (a power of two; at most count): the SIMD forms blend them in a
// step of their own, so that their whole steps never store across two cache
// lines (such a store costs about as much as two). 0 when destination is not
// 4-byte aligned.
inline int32_t PixelsBeforeBoundary(const uint32_t* destination, int32_t count, uintptr_t bytes) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(destination);
  if ((address & (bytes - 1)) == 0 || (address & 3) != 0) return 0;
  const uintptr_t before = (bytes - (address & (bytes - 1))) / 4;
  return before < static_cast<uintptr_t>(count) ? static_cast<int32_t>(before) : count;
}

namespace plain {
void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear);
}  // namespace plain
namespace sse2 {
void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear);
}  // namespace sse2
namespace avx2 {
void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear);
}  // namespace avx2
namespace avx512 {
void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour);
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear);
}  // namespace avx512

}  // namespace tev
