// The passes that put a glyph into 32-bit pixels: the text pass and the
// effect passes of the outline, drop-shadow and wide-outline effects.
//
// A glyph is coverage levels 0 to 64 (a larger level, possible in a font-set
// file, counts as 64); a pixel counts when its level is above 0 and gets the
// alpha a = level x 4 - 1 (3 to 255). Every pass writes only pixels inside
// the target; what falls outside is dropped. Any thread, on the caller's
// pixels.
#pragma once

#include <cstdint>

namespace tev {

struct GlyphBitmap {
  const uint8_t* levels = nullptr;
  int32_t width = 0;
  int32_t rows = 0;
  int32_t stride = 0;  // bytes from one row to the next
};

struct GlyphTarget {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;  // pixels per row; also the columns that may be written
  int32_t rows = 0;
};

// The text pass with the glyph's top-left pixel at (x, y): with a = 255 or a
// transparent destination the pixel becomes colour | a << 24; otherwise each
// colour channel becomes (d x (255 - a) + t x a) >> 8 and the alpha
// (255 x a + da x (255 - a)) >> 8. Uses the SIMD form when the pixel
// kernels do; both forms give the same pixels.
void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour);
// Outline: the four neighbours of every counted pixel (placed at x + i,
// y + j) are ORed with colour | a << 24.
void GlyphBlendOutline(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour);
// Drop shadow: every counted pixel is written at (x + i, y + j) as colour | a << 24.
void GlyphBlendShadow(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour);
// Wide outline: the twelve pixels with |dx| + |dy| <= 2 around every counted
// pixel (itself excluded) are ORed with colour | a << 24.
void GlyphBlendOutlineWide(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y,
                           uint32_t colour);

// The two forms of the text pass, for tests and benchmarks.
namespace plain {
void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour);
}
namespace sse2 {
void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour);
}

}  // namespace tev
