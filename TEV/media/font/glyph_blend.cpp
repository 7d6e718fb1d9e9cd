// The text pass (plain and SSE2 forms) and the three effect passes. Each pass
// clips the glyph to the target once, so the inner loops never test bounds
// per pixel except where a neighbour may fall outside.
#include "media/font/glyph_blend.h"

#include <algorithm>

#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <emmintrin.h>
#endif

namespace tev {
namespace {

// Levels above 64 (only a damaged font set has them) count as 64.
inline uint32_t LevelAlpha(uint8_t level) { return uint32_t(std::min<uint8_t>(level, 64)) * 4 - 1; }

// The glyph's columns [first, last) and rows [top, bottom) that land inside
// the target when its top-left pixel is at (x, y); false when none do.
struct Clip {
  int32_t first, last, top, bottom;
};
bool ClipGlyph(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, Clip* clip) {
  if (!target.pixels || !glyph.levels || target.pitch <= 0 || target.rows <= 0) return false;
  clip->first = std::max(0, -x);
  clip->last = int32_t(std::min<int64_t>(glyph.width, int64_t(target.pitch) - x));
  clip->top = std::max(0, -y);
  clip->bottom = int32_t(std::min<int64_t>(glyph.rows, int64_t(target.rows) - y));
  return clip->first < clip->last && clip->top < clip->bottom;
}

inline uint32_t BlendPixel(uint32_t destination, uint32_t a, uint32_t colour) {
  const uint32_t destinationAlpha = destination >> 24;
  if (a == 255 || destinationAlpha == 0) return colour | a << 24;
  uint32_t result = ((255 * a + destinationAlpha * (255 - a)) >> 8) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t d = (destination >> shift) & 0xFF, t = (colour >> shift) & 0xFF;
    result |= ((d * (255 - a) + t * a) >> 8) << shift;
  }
  return result;
}

// ORs value into the pixel at (x, y) when it lies inside the target.
inline void OrPixel(const GlyphTarget& target, int64_t x, int64_t y, uint32_t value) {
  if (x < 0 || y < 0 || x >= target.pitch || y >= target.rows) return;
  target.pixels[size_t(y) * size_t(target.pitch) + size_t(x)] |= value;
}

// Calls mark(x, y, a) for every counted pixel of the glyph placed at (x, y),
// whether or not it lies inside the target (its neighbours may).
template <typename Mark>
void ForEachCounted(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, Mark mark) {
  if (!glyph.levels || !target.pixels || target.pitch <= 0 || target.rows <= 0) return;
  for (int32_t j = 0; j < glyph.rows; ++j) {
    const uint8_t* row = glyph.levels + size_t(j) * size_t(glyph.stride);
    for (int32_t i = 0; i < glyph.width; ++i)
      if (row[i]) mark(int64_t(x) + i, int64_t(y) + j, LevelAlpha(row[i]));
  }
}

}  // namespace

namespace plain {

void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  Clip clip;
  if (!ClipGlyph(target, glyph, x, y, &clip)) return;
  for (int32_t j = clip.top; j < clip.bottom; ++j) {
    const uint8_t* levels = glyph.levels + size_t(j) * size_t(glyph.stride);
    uint32_t* out = target.pixels + size_t(y + j) * size_t(target.pitch) + x;
    for (int32_t i = clip.first; i < clip.last; ++i)
      if (levels[i]) out[i] = BlendPixel(out[i], LevelAlpha(levels[i]), colour);
  }
}

}  // namespace plain

namespace sse2 {

#if TEV_HAVE_X86_SIMD
void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  Clip clip;
  if (!ClipGlyph(target, glyph, x, y, &clip)) return;
  const __m128i zero = _mm_setzero_si128();
  const __m128i maxLevel = _mm_set1_epi16(64);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i full = _mm_set1_epi32(255);
  const __m128i all255 = _mm_set1_epi16(255);
  const __m128i colourWords = _mm_set1_epi32(int32_t(colour));
  // The blend of a colour channel and of the alpha is one formula,
  // (d x (255 - a) + t x a) >> 8, with t = 255 for the alpha.
  const __m128i text = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(colour | 0xFF000000u)), zero);
  for (int32_t j = clip.top; j < clip.bottom; ++j) {
    const uint8_t* levels = glyph.levels + size_t(j) * size_t(glyph.stride);
    uint32_t* out = target.pixels + size_t(y + j) * size_t(target.pitch) + x;
    int32_t i = clip.first;
    for (; i + 4 <= clip.last; i += 4) {
      uint32_t four;
      __builtin_memcpy(&four, levels + i, 4);
      if (!four) continue;
      const __m128i level16 = _mm_min_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), zero), maxLevel);
      const __m128i a16 = _mm_sub_epi16(_mm_slli_epi16(level16, 2), one);
      const __m128i a32 = _mm_unpacklo_epi16(a16, zero);
      const __m128i counted = _mm_cmpgt_epi32(_mm_unpacklo_epi16(level16, zero), _mm_setzero_si128());
      const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
      const __m128i destinationAlpha = _mm_srli_epi32(destination, 24);
      const __m128i replace = _mm_or_si128(_mm_cmpeq_epi32(a32, full), _mm_cmpeq_epi32(destinationAlpha, zero));
      const __m128i replaced = _mm_or_si128(colourWords, _mm_slli_epi32(a32, 24));
      // a in every 16-bit lane of its pixel.
      const __m128i aPairs = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
      const __m128i aLow = _mm_unpacklo_epi32(aPairs, aPairs), aHigh = _mm_unpackhi_epi32(aPairs, aPairs);
      const __m128i dLow = _mm_unpacklo_epi8(destination, zero), dHigh = _mm_unpackhi_epi8(destination, zero);
      const __m128i low = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(dLow, _mm_sub_epi16(all255, aLow)), _mm_mullo_epi16(text, aLow)), 8);
      const __m128i high = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(dHigh, _mm_sub_epi16(all255, aHigh)), _mm_mullo_epi16(text, aHigh)), 8);
      const __m128i blended = _mm_packus_epi16(low, high);
      __m128i result = _mm_or_si128(_mm_and_si128(replace, replaced), _mm_andnot_si128(replace, blended));
      result = _mm_or_si128(_mm_and_si128(counted, result), _mm_andnot_si128(counted, destination));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
    for (; i < clip.last; ++i)
      if (levels[i]) out[i] = BlendPixel(out[i], LevelAlpha(levels[i]), colour);
  }
}
#else
void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  plain::GlyphBlend(target, glyph, x, y, colour);
}
#endif

}  // namespace sse2

void GlyphBlend(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  if (UseSse2()) return sse2::GlyphBlend(target, glyph, x, y, colour);
  plain::GlyphBlend(target, glyph, x, y, colour);
}

void GlyphBlendOutline(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  ForEachCounted(target, glyph, x, y, [&](int64_t px, int64_t py, uint32_t a) {
    const uint32_t value = colour | a << 24;
    OrPixel(target, px - 1, py, value);
    OrPixel(target, px + 1, py, value);
    OrPixel(target, px, py - 1, value);
    OrPixel(target, px, py + 1, value);
  });
}

void GlyphBlendShadow(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
  Clip clip;
  if (!ClipGlyph(target, glyph, x, y, &clip)) return;
  for (int32_t j = clip.top; j < clip.bottom; ++j) {
    const uint8_t* levels = glyph.levels + size_t(j) * size_t(glyph.stride);
    uint32_t* out = target.pixels + size_t(y + j) * size_t(target.pitch) + x;
    for (int32_t i = clip.first; i < clip.last; ++i)
      if (levels[i]) out[i] = colour | LevelAlpha(levels[i]) << 24;
  }
}

void GlyphBlendOutlineWide(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y,
                           uint32_t colour) {
  ForEachCounted(target, glyph, x, y, [&](int64_t px, int64_t py, uint32_t a) {
    const uint32_t value = colour | a << 24;
    for (int dy = -2; dy <= 2; ++dy) {
      const int reach = 2 - (dy < 0 ? -dy : dy);
      for (int dx = -reach; dx <= reach; ++dx)
        if (dx || dy) OrPixel(target, px + dx, py + dy, value);
    }
  });
}

}  // namespace tev
