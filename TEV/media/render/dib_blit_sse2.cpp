// SSE2 forms of the blend rows: four pixels at a time, each channel in a
// 16-bit field. Every intermediate value stays below 65536 (see the bounds
// beside each step), so the 16-bit products and sums are exact and the
// results equal the plain form's bit for bit. The pixels before the first
// destination pixel on a 16-byte boundary and the last ones that do not fill
// a group of four go through the plain form.
//
// Colour 0xFFFFFFFF, the usual one, has its own steps: with k = 255,
// x k / 256 is x - 1 for every x of 1 to 255 and 0 for 0, one saturating
// subtraction instead of a multiply and a shift (and for the additive and
// multiply blends, which use only the colour's alpha, any alpha of 255).
//
// With a colour of alpha 255 a group of four opaque pixels, the inside of a
// character, takes byte steps instead of the blend: see OpaqueBlend.
#include "media/render/dib_blit.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <emmintrin.h>
#endif

namespace tev::sse2 {

#if TEV_HAVE_X86_SIMD
namespace {

// The alpha of each pixel in all four of its 16-bit fields.
inline __m128i BroadcastAlpha(__m128i pixels16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// All ones in the pixels whose alpha is 0.
inline __m128i TransparentMask(__m128i pixels) {
  return _mm_cmpeq_epi32(_mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(0xFF000000u))), _mm_setzero_si128());
}

// For a half (two pixels) of 16-bit fields: (ka x (s x sa / 256)) / 256; with
// ka = 255 that is q - (q != 0).
template <bool Opaque>
inline __m128i AlphaWeighted(__m128i s16, __m128i ka16) {
  const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(s16, BroadcastAlpha(s16)), 8);  // s sa <= 65025
  if constexpr (Opaque) return _mm_subs_epu16(q, _mm_set1_epi16(1));
  return _mm_srli_epi16(_mm_mullo_epi16(q, ka16), 8);  // ka q <= 64770
}

// Whether all four pixels are opaque: every alpha byte 0xFF.
inline bool AllOpaque(__m128i pixels) {
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(pixels, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
}

// The alpha blend of opaque pixels (sa = 255) in a colour of alpha 255, on
// bytes: m = 255 x 255 / 256 = 254, so each colour channel becomes
// (2 d + 254 t) / 256 = t + floor((d - t) / 128), where t = s k / 256 is 254
// at the most. With v = (d + (255 - t) + 1) / 2, the rounding average of d
// and the complement of t, floor((d - t) / 128) is v / 64 - 2, so the channel is
// t + v / 64 - 2, which lies in 0 to 255 (the byte sums may wrap on the way).
// The alpha bytes of t are 255 and stay so: neither the step nor the 2 is
// added to them.
inline __m128i OpaqueBlend(__m128i t, __m128i d) {
  const __m128i v = _mm_avg_epu8(d, _mm_xor_si128(t, _mm_set1_epi8(-1)));
  // v / 64 in each colour byte
  const __m128i step = _mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi32(0x00030303));
  return _mm_sub_epi8(_mm_add_epi8(t, step), _mm_set1_epi32(0x00020202));
}

// s k / 256 in every colour byte, with alpha bytes of 255; with k = 255
// (white) that is s - (s != 0).
template <bool IsWhite>
inline __m128i OpaqueTint(__m128i s, __m128i k16) {
  if constexpr (IsWhite) return _mm_subs_epu8(s, _mm_set1_epi32(0x00010101));
  const __m128i zero = _mm_setzero_si128();
  return _mm_or_si128(_mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), k16), 8),
                                       _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), k16), 8)),
                      _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

// IsWhite: colour 0xFFFFFFFF. OpaqueColour: the colour's alpha is 255, so
// groups of opaque pixels go through OpaqueBlend.
template <bool IsWhite, bool OpaqueColour>
void AlphaRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const int ka = static_cast<int>(colour >> 24);
  const int kr = static_cast<int>((colour >> 16) & 0xFF);
  const int kg = static_cast<int>((colour >> 8) & 0xFF);
  const int kb = static_cast<int>(colour & 0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 =
      _mm_set_epi16(static_cast<short>(ka), static_cast<short>(kr), static_cast<short>(kg), static_cast<short>(kb),
                    static_cast<short>(ka), static_cast<short>(kr), static_cast<short>(kg), static_cast<short>(kb));
  const __m128i ka16 = _mm_set1_epi16(static_cast<short>(ka));
  const __m128i full = _mm_set1_epi16(256);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Four opaque pixels at `at` through the byte steps.
  auto opaqueGroup = [&](int32_t at, __m128i s) {
    auto* to = reinterpret_cast<__m128i*>(destination + at);
    _mm_storeu_si128(to, OpaqueBlend(OpaqueTint<IsWhite>(s, k16), _mm_loadu_si128(to)));
  };
  int32_t i = PixelsBeforeBoundary(destination, count, 16);
  if (i > 0) plain::BlendRowAlpha(destination, source, i, colour);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    if (OpaqueColour && AllOpaque(s)) {
      opaqueGroup(i, s);
      // The inside of a character: eight pixels a step, tested together,
      // while they stay opaque.
      for (; i + 12 <= count; i += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 4));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8));
        if (!AllOpaque(_mm_and_si128(s0, s1))) break;
        opaqueGroup(i + 4, s0);
        opaqueGroup(i + 8, s1);
      }
      continue;
    }
    const __m128i alpha = _mm_and_si128(s, opaque);
    const __m128i skip = _mm_cmpeq_epi32(alpha, zero);
    if (_mm_movemask_epi8(skip) == 0xFFFF) continue;  // four transparent pixels
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    // White: s k / 256 is s - (s != 0) in every byte, and so is m = sa ka / 256
    // in the alpha byte (sa >= 1 for every pixel drawn).
    const __m128i t = IsWhite ? _mm_subs_epu8(s, _mm_set1_epi8(1)) : s;
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i t16 = half ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
      const __m128i d16 = half ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
      __m128i m, tinted;
      if constexpr (IsWhite) {
        m = BroadcastAlpha(t16);
        tinted = t16;
      } else {
        m = _mm_srli_epi16(_mm_mullo_epi16(BroadcastAlpha(t16), ka16), 8);  // sa ka <= 65025
        tinted = _mm_srli_epi16(_mm_mullo_epi16(t16, k16), 8);              // s k <= 65025
      }
      const __m128i keep = _mm_sub_epi16(full, m);
      // d (256 - m) + tinted m <= 255 x 256
      const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d16, keep), _mm_mullo_epi16(tinted, m));
      halves[half] = _mm_srli_epi16(sum, 8);
    }
    const __m128i blended = _mm_or_si128(_mm_packus_epi16(halves[0], halves[1]), opaque);
    const __m128i result = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, blended));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), result);
  }
  plain::BlendRowAlpha(destination + i, source + i, count - i, colour);
}

// The alpha blend over destination pixels whose colour channels are 0: of
// d (256 - m) + tinted m only the second product is left.
template <bool IsWhite>
void AlphaOverClearRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                       uint32_t clear) {
  const short ka = static_cast<short>(colour >> 24);
  const short kr = static_cast<short>((colour >> 16) & 0xFF);
  const short kg = static_cast<short>((colour >> 8) & 0xFF);
  const short kb = static_cast<short>(colour & 0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set_epi16(ka, kr, kg, kb, ka, kr, kg, kb);
  const __m128i ka16 = _mm_set1_epi16(ka);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i cleared = _mm_set1_epi32(static_cast<int>(clear));
  int32_t i = PixelsBeforeBoundary(destination, count, 16);
  if (i > 0) plain::BlendRowAlphaOverClear(destination, source, i, colour, clear);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i skip = TransparentMask(s);
    if (_mm_movemask_epi8(skip) == 0xFFFF) {  // four transparent pixels
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), cleared);
      continue;
    }
    const __m128i t = IsWhite ? _mm_subs_epu8(s, _mm_set1_epi8(1)) : s;
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i t16 = half ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
      __m128i m, tinted;
      if constexpr (IsWhite) {
        m = BroadcastAlpha(t16);
        tinted = t16;
      } else {
        m = _mm_srli_epi16(_mm_mullo_epi16(BroadcastAlpha(t16), ka16), 8);
        tinted = _mm_srli_epi16(_mm_mullo_epi16(t16, k16), 8);
      }
      halves[half] = _mm_srli_epi16(_mm_mullo_epi16(tinted, m), 8);  // tinted m <= 65025
    }
    const __m128i blended = _mm_or_si128(_mm_packus_epi16(halves[0], halves[1]), opaque);
    const __m128i result = _mm_or_si128(_mm_and_si128(skip, cleared), _mm_andnot_si128(skip, blended));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), result);
  }
  plain::BlendRowAlphaOverClear(destination + i, source + i, count - i, colour, clear);
}

template <bool Opaque>
void AdditiveRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ka16 = _mm_set1_epi16(static_cast<short>(colour >> 24));
  int32_t i = PixelsBeforeBoundary(destination, count, 16);
  if (i > 0) plain::BlendRowAdditive(destination, source, i, colour);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    const __m128i low = AlphaWeighted<Opaque>(_mm_unpacklo_epi8(s, zero), ka16);
    const __m128i high = AlphaWeighted<Opaque>(_mm_unpackhi_epi8(s, zero), ka16);
    // A pixel of alpha 0 adds 0, which is the same as skipping it.
    const __m128i result = _mm_adds_epu8(d, _mm_packus_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), result);
  }
  plain::BlendRowAdditive(destination + i, source + i, count - i, colour);
}

template <bool Opaque>
void MultiplyRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ka16 = _mm_set1_epi16(static_cast<short>(colour >> 24));
  int32_t i = PixelsBeforeBoundary(destination, count, 16);
  if (i > 0) plain::BlendRowMultiply(destination, source, i, colour);
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i skip = TransparentMask(s);
    if (_mm_movemask_epi8(skip) == 0xFFFF) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i s16 = half ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
      const __m128i d16 = half ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
      halves[half] = _mm_srli_epi16(_mm_mullo_epi16(d16, AlphaWeighted<Opaque>(s16, ka16)), 8);  // d factor <= 64770
    }
    const __m128i multiplied = _mm_packus_epi16(halves[0], halves[1]);
    const __m128i result = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, multiplied));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), result);
  }
  plain::BlendRowMultiply(destination + i, source + i, count - i, colour);
}

}  // namespace

void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  if (colour == 0xFFFFFFFFu) return AlphaRow<true, true>(destination, source, count, colour);
  if (colour >> 24 == 255) return AlphaRow<false, true>(destination, source, count, colour);
  AlphaRow<false, false>(destination, source, count, colour);
}

void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  if (colour >> 24 == 255) return AdditiveRow<true>(destination, source, count, colour);
  AdditiveRow<false>(destination, source, count, colour);
}

void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  if (colour >> 24 == 255) return MultiplyRow<true>(destination, source, count, colour);
  MultiplyRow<false>(destination, source, count, colour);
}

void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear) {
  if (colour == 0xFFFFFFFFu) return AlphaOverClearRow<true>(destination, source, count, colour, clear);
  AlphaOverClearRow<false>(destination, source, count, colour, clear);
}

#else

void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  plain::BlendRowAlpha(destination, source, count, colour);
}
void BlendRowAdditive(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  plain::BlendRowAdditive(destination, source, count, colour);
}
void BlendRowMultiply(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  plain::BlendRowMultiply(destination, source, count, colour);
}
void BlendRowAlphaOverClear(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                            uint32_t clear) {
  plain::BlendRowAlphaOverClear(destination, source, count, colour, clear);
}

#endif

}  // namespace tev::sse2
