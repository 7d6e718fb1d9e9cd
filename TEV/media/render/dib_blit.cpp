// The software blitter: clipping, the rotating and scaling resampler, and the
// plain forms of the blend rows (the exact reference of the SIMD forms).
#include "media/render/dib_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/render/render_device.h"
#include "media/render/render_mode.h"
#include "media/pixels/scale_step.h"
#include "media/pixels/simd_level.h"
#include "media/pixels/sine_table.h"

namespace tev {
namespace {

// The resampler's arithmetic is 32-bit and wraps as the processor's does;
// these keep it well defined in C++.
inline int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Where the resampled square went: its size and its destination.
struct Square {
  int32_t sideX;
  int32_t sideY;
  int64_t x;
  int64_t y;
};

// Resamples the source rectangle of the image turned by rotation and scaled,
// into the first half of the work buffer; false when nothing is to be drawn.
// The whole rectangle is turned and scaled about its own centre, also where
// it reaches past the image: the pixels out there are transparent.
bool Resample(DibSurface& surface, const PixelBuffer& image, const TevRect& rect, const DibDrawParams& params,
              int64_t x, int64_t y, Square* square) {
  const int64_t k = (-int64_t{params.rotation}) & 511;
  const float sn = EngineSineFloat(k);
  const float cs = EngineSineFloat(k + 128);

  // The rectangle is copied to the second half, rows w apart; a rectangle
  // wider or taller than a half holds is cut to its top-left part.
  const int64_t wide = int64_t{rect.right} - rect.left;
  const int64_t tall = int64_t{rect.bottom} - rect.top;
  if (wide <= 0 || tall <= 0) return false;
  const auto w = static_cast<int32_t>(std::min<int64_t>(wide, WorkSquareSide));
  const auto h = static_cast<int32_t>(std::min<int64_t>(tall, WorkSquareSide));
  uint32_t* copy = surface.workBuffer + WorkHalfPixels;
  // The columns of the rectangle that lie inside the image: [first, last).
  const int64_t first = std::clamp<int64_t>(-int64_t{rect.left}, 0, w);
  const int64_t last = std::clamp<int64_t>(int64_t{image.width} - rect.left, first, w);
  for (int32_t row = 0; row < h; ++row) {
    uint32_t* line = copy + size_t(row) * size_t(w);
    const int64_t sourceRow = int64_t{rect.top} + row;
    if (sourceRow < 0 || sourceRow >= image.height) {
      std::fill_n(line, w, 0u);
      continue;
    }
    std::fill_n(line, first, 0u);
    std::memcpy(line + first, image.pixels + sourceRow * image.width + rect.left + first, size_t(last - first) * 4);
    std::fill_n(line + last, w - last, 0u);
  }

  const int32_t diagonal = TruncToInt32(std::sqrt(static_cast<float>(w * w + h * h)));
  int32_t sideX = TruncToInt32(params.scaleX * static_cast<float>(diagonal));
  int32_t sideY = TruncToInt32(params.scaleY * static_cast<float>(diagonal));
  sideX = std::min(sideX, WorkSquareSide);
  sideY = std::min(sideY, WorkSquareSide);
  if (sideX <= 0 || sideY <= 0) return false;

  // The square is centred on the unturned rectangle. One that sticks out is
  // moved into view together with its source start, which keeps each
  // destination pixel's source (up to rounding).
  const int64_t x0 = x - ((sideX - w) >> 1);
  const int64_t y0 = y - ((sideY - h) >> 1);
  int64_t gx = 0;
  if (x0 < 0) {
    gx = -x0;
  } else if (x0 + sideX > WorkSquareSide) {
    gx = (int64_t{surface.width} - sideX) - x0;
  }
  int64_t gy = 0;
  if (y0 < 0) {
    gy = -y0;
  } else if (y0 + sideY > WorkSquareSide) {
    gy = (int64_t{surface.height} - sideY) - y0;
  }
  const float fx = static_cast<float>(gx);
  const float fy = static_cast<float>(gy);
  const int32_t ox = Wrap(int64_t{TruncToInt32(fx * cs)} + TruncToInt32(fy * sn));
  const int32_t oy = Wrap(int64_t{TruncToInt32(fy * cs)} - TruncToInt32(fx * sn));
  const int32_t shiftX = TruncToInt32(static_cast<float>(ox) / params.scaleX);
  const int32_t shiftY = TruncToInt32(static_cast<float>(oy) / params.scaleY);

  const int32_t K = TruncToInt32(256.0f * cs);
  const int32_t S = TruncToInt32(-256.0f * sn);
  const int32_t tx = ScaleStep(params.scaleX, 8);
  const int32_t ty = ScaleStep(params.scaleY, 8);
  const int32_t cx = Wrap(int64_t{shiftX} + (w >> 1));
  const int32_t cy = Wrap(int64_t{shiftY} + (h >> 1));
  const int32_t startX = Wrap(int64_t{-K} * sideX) >> 1;   // (-K sideX) >> 1
  const int32_t startXs = Wrap(int64_t{-S} * sideX) >> 1;  // (-S sideX) >> 1
  const int32_t startY = Wrap(int64_t{-S} * sideY) >> 1;   // (-S sideY) >> 1
  const int32_t startYk = Wrap(int64_t{-K} * sideY) >> 1;  // (-K sideY) >> 1

  uint32_t* out = surface.workBuffer;
  for (int32_t j = 0; j < sideY; ++j) {
    const int32_t rowX = Wrap(int64_t{j} * S + startY);
    const int32_t rowY = Wrap(int64_t{j} * K + startYk);
    uint32_t* line = out + size_t(j) * size_t(sideX);
    for (int32_t i = 0; i < sideX; ++i) {
      const int32_t columnX = Wrap(int64_t{i} * K + startX);
      const int32_t columnY = Wrap(int64_t{i} * S + startXs);
      const int32_t sx = Wrap(int64_t{cx} + (Wrap(int64_t{tx} * Wrap(int64_t{columnX} - rowX)) >> 16));
      const int32_t sy = Wrap(int64_t{cy} + (Wrap(int64_t{ty} * Wrap(int64_t{columnY} + rowY)) >> 16));
      line[i] =
          (static_cast<uint32_t>(sx) < static_cast<uint32_t>(w) && static_cast<uint32_t>(sy) < static_cast<uint32_t>(h))
              ? copy[size_t(sy) * size_t(w) + size_t(sx)]
              : 0u;
    }
  }
  *square = {sideX, sideY, x0 + gx, y0 + gy};
  return true;
}

// Cuts the source rectangle [left, right) x [top, bottom) placed at (x, y)
// to a surface of width x height, moving (x, y) into it; false when nothing
// is left.
bool ClipToSurface(int64_t& left, int64_t& top, int64_t& right, int64_t& bottom, int64_t& x, int64_t& y,
                   int32_t width, int32_t height) {
  if (x < 0) {
    left -= x;
    x = 0;
  }
  if (y < 0) {
    top -= y;
    y = 0;
  }
  right = std::min(right, left + (width - x));
  bottom = std::min(bottom, top + (height - y));
  return right > left && bottom > top;
}

void CopyRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t) {
  std::memcpy(destination, source, size_t(count) * 4);
}

}  // namespace

namespace plain {

void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const uint32_t ka = colour >> 24;
  const uint32_t kr = (colour >> 16) & 0xFF;
  const uint32_t kg = (colour >> 8) & 0xFF;
  const uint32_t kb = colour & 0xFF;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t sa = s >> 24;
    if (sa == 0) continue;
    const uint32_t m = sa * ka / 256;
    const uint32_t keep = 256 - m;
    const uint32_t d = destination[i];
    // Each sum is at most 255 x 256, so no channel passes 255.
    const uint32_t r = (((d >> 16) & 0xFF) * keep + (((s >> 16) & 0xFF) * kr / 256) * m) / 256;
    const uint32_t g = (((d >> 8) & 0xFF) * keep + (((s >> 8) & 0xFF) * kg / 256) * m) / 256;
    const uint32_t b = ((d & 0xFF) * keep + ((s & 0xFF) * kb / 256) * m) / 256;
    destination[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const uint32_t ka = colour >> 24;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t sa = s >> 24;
    if (sa == 0) continue;
    const uint32_t d = destination[i];
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t add = ka * (((s >> shift) & 0xFF) * sa / 256) / 256;
      result |= std::min<uint32_t>(255, ((d >> shift) & 0xFF) + add) << shift;
    }
    destination[i] = result;
  }
}

void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const uint32_t ka = colour >> 24;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t sa = s >> 24;
    if (sa == 0) continue;
    const uint32_t d = destination[i];
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t factor = ka * (((s >> shift) & 0xFF) * sa / 256) / 256;
      result |= (((d >> shift) & 0xFF) * factor / 256) << shift;
    }
    destination[i] = result;
  }
}

void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear) {
  const uint32_t ka = colour >> 24;
  const uint32_t kr = (colour >> 16) & 0xFF;
  const uint32_t kg = (colour >> 8) & 0xFF;
  const uint32_t kb = colour & 0xFF;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i];
    const uint32_t sa = s >> 24;
    if (sa == 0) {
      destination[i] = clear;
      continue;
    }
    // The alpha blend with the destination's colour channels 0.
    const uint32_t m = sa * ka / 256;
    const uint32_t r = (((s >> 16) & 0xFF) * kr / 256) * m / 256;
    const uint32_t g = (((s >> 8) & 0xFF) * kg / 256) * m / 256;
    const uint32_t b = ((s & 0xFF) * kb / 256) * m / 256;
    destination[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

}  // namespace plain

// Every row runs in the widest form the processor has: with their whole
// steps storing whole cache lines, the AVX-512 rows measure 1.4 to 2.3 times
// the AVX2 rows' rate on an AVX-512 processor (dib_blit_bench).
BlendRowFunction BlendRowOf(int32_t blendMode) {
  const SimdLevel level = PixelKernelLevel();
  switch (blendMode) {
    case DibBlendCopy: return CopyRow;
    case DibBlendAdditive:
      return level >= SimdLevel::Avx512 ? avx512::BlendRowAdditive
             : level >= SimdLevel::Avx2 ? avx2::BlendRowAdditive
             : level >= SimdLevel::Sse2 ? sse2::BlendRowAdditive
                                        : plain::BlendRowAdditive;
    case DibBlendMultiply:
      return level >= SimdLevel::Avx512 ? avx512::BlendRowMultiply
             : level >= SimdLevel::Avx2 ? avx2::BlendRowMultiply
             : level >= SimdLevel::Sse2 ? sse2::BlendRowMultiply
                                        : plain::BlendRowMultiply;
    default:
      return level >= SimdLevel::Avx512 ? avx512::BlendRowAlpha
             : level >= SimdLevel::Avx2 ? avx2::BlendRowAlpha
             : level >= SimdLevel::Sse2 ? sse2::BlendRowAlpha
                                        : plain::BlendRowAlpha;
  }
}

void BlendRow(int32_t blendMode, uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  BlendRowOf(blendMode)(destination, source, count, colour);
}

void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear) {
  const SimdLevel level = PixelKernelLevel();
  const auto row = level >= SimdLevel::Avx512 ? avx512::BlendRowAlphaOverClear
                   : level >= SimdLevel::Avx2 ? avx2::BlendRowAlphaOverClear
                   : level >= SimdLevel::Sse2 ? sse2::BlendRowAlphaOverClear
                                              : plain::BlendRowAlphaOverClear;
  row(destination, source, count, colour, clear);
}

bool DibPlace(const PixelBuffer& image, const DibDrawParams& params, int32_t width, int32_t height,
              DibPlacement* placement) {
  if (!image.pixels || image.width <= 0 || image.height <= 0) return false;
  ClippedSource clipped;
  if (!ClipSourceRect(params.source, image.width, image.height, params.x, params.y, &clipped)) return false;
  int64_t left = clipped.rect.left;
  int64_t top = clipped.rect.top;
  int64_t right = clipped.rect.right;
  int64_t bottom = clipped.rect.bottom;
  int64_t x = clipped.x;
  int64_t y = clipped.y;
  if (!ClipToSurface(left, top, right, bottom, x, y, width, height)) return false;
  *placement = {image.pixels + top * image.width + left,
                image.width,
                static_cast<int32_t>(x),
                static_cast<int32_t>(y),
                static_cast<int32_t>(right - left),
                static_cast<int32_t>(bottom - top)};
  return true;
}

int32_t DibBlit(DibSurface& surface, const DibDrawParams& params) {
  if (!surface.source || !surface.source->pixels) return 0;
  const PixelBuffer& image = *surface.source;
  if (!surface.target || image.width <= 0 || image.height <= 0) return 1;

  // The source rectangle, clipped to the image; what remains lands where it
  // would have. A rectangle that misses the image draws nothing.
  ClippedSource clipped;
  if (!ClipSourceRect(params.source, image.width, image.height, params.x, params.y, &clipped)) return 1;
  int64_t left = clipped.rect.left;
  int64_t top = clipped.rect.top;
  int64_t right = clipped.rect.right;
  int64_t bottom = clipped.rect.bottom;
  int64_t x = clipped.x;
  int64_t y = clipped.y;

  const uint32_t* pixels = image.pixels;
  int64_t stride = image.width;
  if (params.rotation != 0 || params.scaleX != 1.0f || params.scaleY != 1.0f) {
    // Turned and scaled about the centre of the whole rectangle asked for,
    // as the GPU renderer's quad is.
    Square square;
    if (!surface.workBuffer || !Resample(surface, image, params.source, params, params.x, params.y, &square))
      return 1;
    pixels = surface.workBuffer;
    stride = square.sideX;
    left = 0;
    top = 0;
    right = square.sideX;
    bottom = square.sideY;
    x = square.x;
    y = square.y;
  }

  if (!ClipToSurface(left, top, right, bottom, x, y, surface.width, surface.height)) return 1;
  const BlendRowFunction blend = BlendRowOf(surface.blendMode);
  const int32_t count = static_cast<int32_t>(right - left);
  for (int64_t row = 0; row < bottom - top; ++row) {
    uint32_t* destination = surface.target + (y + row) * surface.width + x;
    blend(destination, pixels + (top + row) * stride + left, count, params.color);
  }
  return 1;
}

}  // namespace tev
