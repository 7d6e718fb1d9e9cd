// AVX-512 forms of the blend rows: the SSE2 forms' steps on sixteen pixels at
// a time in 512-bit vectors of bytes and words (AVX-512 F and BW; unpack and
// pack work within 128-bit lanes, so the pixel order is kept). The pixels
// before the first destination pixel on a 64-byte boundary and those left at
// the end of a row go through a step under a mask, which neither reads nor
// writes a pixel outside the row. Built with the target
// attribute and used only when the processor test reports AVX-512 BW; the
// pixels equal the plain form's bit for bit.
//
// Colour 0xFFFFFFFF, the usual one, has its own steps: with k = 255,
// x k / 256 is x - 1 for every x of 1 to 255 and 0 for 0, one saturating
// subtraction instead of a multiply and a shift. With a colour of alpha 255 a
// group of sixteen opaque pixels takes the byte steps of OpaqueStep.
#include "media/render/dib_blit.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <immintrin.h>

#define TEV_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace tev::avx512 {
namespace {

constexpr uint32_t White = 0xFFFFFFFFu;

// The alpha of each pixel in all four of its 16-bit fields.
TEV_AVX512 inline __m512i BroadcastAlpha(__m512i pixels16) {
  return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// The pixels whose alpha is not 0.
TEV_AVX512 inline __mmask16 Visible(__m512i pixels) {
  return _mm512_test_epi32_mask(pixels, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

// The pixels of the last, partial step of a row of count pixels from i.
inline __mmask16 TailLanes(int32_t left) { return static_cast<__mmask16>((1u << left) - 1); }

// For 16-bit fields: ka (s sa / 256) / 256, with ka = 255 as q - (q != 0).
template <bool Opaque>
TEV_AVX512 inline __m512i AlphaWeighted(__m512i s16, __m512i ka16) {
  const __m512i q = _mm512_srli_epi16(_mm512_mullo_epi16(s16, BroadcastAlpha(s16)), 8);  // s sa <= 65025
  if constexpr (Opaque) return _mm512_subs_epu16(q, _mm512_set1_epi16(1));
  return _mm512_srli_epi16(_mm512_mullo_epi16(q, ka16), 8);  // ka q <= 64770
}

// The alpha blend of sixteen source pixels over sixteen destination pixels
// (every pixel blended; the caller keeps the transparent ones).
struct AlphaConstants {
  __m512i k16;   // kb kg kr ka in each pixel's fields
  __m512i ka16;  // ka in every field
};

template <bool IsWhite>
TEV_AVX512 inline __m512i AlphaStep(__m512i s, __m512i d, const AlphaConstants& c) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i full = _mm512_set1_epi16(256);
  // White: s k / 256 is s - (s != 0) in every byte, and so is m = sa ka / 256
  // in the alpha byte (sa >= 1 for every pixel drawn).
  const __m512i t = IsWhite ? _mm512_subs_epu8(s, _mm512_set1_epi8(1)) : s;
  __m512i halves[2];
  for (int half = 0; half < 2; ++half) {
    const __m512i t16 = half ? _mm512_unpackhi_epi8(t, zero) : _mm512_unpacklo_epi8(t, zero);
    const __m512i d16 = half ? _mm512_unpackhi_epi8(d, zero) : _mm512_unpacklo_epi8(d, zero);
    __m512i m, tinted;
    if constexpr (IsWhite) {
      m = BroadcastAlpha(t16);
      tinted = t16;
    } else {
      m = _mm512_srli_epi16(_mm512_mullo_epi16(BroadcastAlpha(t16), c.ka16), 8);  // sa ka <= 65025
      tinted = _mm512_srli_epi16(_mm512_mullo_epi16(t16, c.k16), 8);               // s k <= 65025
    }
    const __m512i keep = _mm512_sub_epi16(full, m);
    // d (256 - m) + tinted m <= 255 x 256
    const __m512i sum = _mm512_add_epi16(_mm512_mullo_epi16(d16, keep), _mm512_mullo_epi16(tinted, m));
    halves[half] = _mm512_srli_epi16(sum, 8);
  }
  return _mm512_or_si512(_mm512_packus_epi16(halves[0], halves[1]), _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

TEV_AVX512 inline AlphaConstants ConstantsOf(uint32_t colour) {
  const uint64_t ka = colour >> 24;
  const uint64_t kr = (colour >> 16) & 0xFF;
  const uint64_t kg = (colour >> 8) & 0xFF;
  const uint64_t kb = colour & 0xFF;
  return {_mm512_set1_epi64(static_cast<long long>(ka << 48 | kr << 32 | kg << 16 | kb)),
          _mm512_set1_epi16(static_cast<short>(ka))};
}

// The alpha blend of opaque pixels in a colour of alpha 255 on bytes, as the
// SSE2 form's OpaqueBlend: t + v / 64 - 2 with v the rounding average of d and
// 255 - t (t = s k / 256); the alpha bytes become 255.
template <bool IsWhite>
TEV_AVX512 inline __m512i OpaqueStep(__m512i s, __m512i d, const AlphaConstants& c) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i t;
  if constexpr (IsWhite) {
    t = _mm512_subs_epu8(s, _mm512_set1_epi8(1));
  } else {
    t = _mm512_packus_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(s, zero), c.k16), 8),
                            _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(s, zero), c.k16), 8));
  }
  const __m512i v = _mm512_avg_epu8(d, _mm512_ternarylogic_epi32(t, t, t, 0x55));  // 0x55: not t
  const __m512i step = _mm512_and_si512(_mm512_srli_epi16(v, 6), _mm512_set1_epi8(3));
  const __m512i blended = _mm512_sub_epi8(_mm512_add_epi8(t, step), _mm512_set1_epi8(2));
  return _mm512_or_si512(blended, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

// IsWhite: colour 0xFFFFFFFF. OpaqueColour: the colour's alpha is 255, so
// groups of opaque pixels go through OpaqueStep.
template <bool IsWhite, bool OpaqueColour>
TEV_AVX512 void AlphaRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const AlphaConstants c = ConstantsOf(colour);
  const __m512i alphaBytes = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  // lanesCount (below 16) pixels from `at` under a mask.
  auto masked = [&](int32_t at, int32_t lanesCount) TEV_AVX512 {
    const __m512i s = _mm512_maskz_loadu_epi32(TailLanes(lanesCount), source + at);
    const __mmask16 visible = Visible(s);  // pixels past the row read as transparent
    if (visible == 0) return;
    const __m512i d = _mm512_maskz_loadu_epi32(visible, destination + at);
    _mm512_mask_storeu_epi32(destination + at, visible, AlphaStep<IsWhite>(s, d, c));
  };
  int32_t i = PixelsBeforeBoundary(destination, count, 64);
  if (i > 0) masked(0, i);
  for (; i + 16 <= count; i += 16) {
    const __m512i s = _mm512_loadu_si512(source + i);
    if (OpaqueColour && _mm512_cmpeq_epi32_mask(_mm512_and_si512(s, alphaBytes), alphaBytes) == 0xFFFF) {
      // sixteen opaque pixels
      _mm512_storeu_si512(destination + i, OpaqueStep<IsWhite>(s, _mm512_loadu_si512(destination + i), c));
      continue;
    }
    const __mmask16 visible = Visible(s);
    if (visible == 0) continue;  // sixteen transparent pixels
    const __m512i d = _mm512_loadu_si512(destination + i);
    _mm512_storeu_si512(destination + i, _mm512_mask_blend_epi32(visible, d, AlphaStep<IsWhite>(s, d, c)));
  }
  if (i < count) masked(i, count - i);
}

// The alpha step over destination pixels whose colour channels are 0: of
// d (256 - m) + tinted m only the second product is left.
template <bool IsWhite>
TEV_AVX512 inline __m512i AlphaOverClearStep(__m512i s, const AlphaConstants& c) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i t = IsWhite ? _mm512_subs_epu8(s, _mm512_set1_epi8(1)) : s;
  __m512i halves[2];
  for (int half = 0; half < 2; ++half) {
    const __m512i t16 = half ? _mm512_unpackhi_epi8(t, zero) : _mm512_unpacklo_epi8(t, zero);
    __m512i m, tinted;
    if constexpr (IsWhite) {
      m = BroadcastAlpha(t16);
      tinted = t16;
    } else {
      m = _mm512_srli_epi16(_mm512_mullo_epi16(BroadcastAlpha(t16), c.ka16), 8);
      tinted = _mm512_srli_epi16(_mm512_mullo_epi16(t16, c.k16), 8);
    }
    halves[half] = _mm512_srli_epi16(_mm512_mullo_epi16(tinted, m), 8);
  }
  return _mm512_or_si512(_mm512_packus_epi16(halves[0], halves[1]), _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
}

template <bool IsWhite>
TEV_AVX512 void AlphaOverClearRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                                  uint32_t clear) {
  const AlphaConstants c = ConstantsOf(colour);
  const __m512i cleared = _mm512_set1_epi32(static_cast<int>(clear));
  // lanesCount (below 16) pixels from `at` under a mask.
  auto masked = [&](int32_t at, int32_t lanesCount) TEV_AVX512 {
    const __mmask16 lanes = TailLanes(lanesCount);
    const __m512i s = _mm512_maskz_loadu_epi32(lanes, source + at);
    _mm512_mask_storeu_epi32(destination + at, lanes,
                             _mm512_mask_blend_epi32(Visible(s), cleared, AlphaOverClearStep<IsWhite>(s, c)));
  };
  int32_t i = PixelsBeforeBoundary(destination, count, 64);
  if (i > 0) masked(0, i);
  for (; i + 16 <= count; i += 16) {
    const __m512i s = _mm512_loadu_si512(source + i);
    const __mmask16 visible = Visible(s);
    const __m512i result = visible ? AlphaOverClearStep<IsWhite>(s, c) : cleared;
    _mm512_storeu_si512(destination + i, _mm512_mask_blend_epi32(visible, cleared, result));
  }
  if (i < count) masked(i, count - i);
}

template <bool Opaque>
TEV_AVX512 inline __m512i AdditiveStep(__m512i s, __m512i d, __m512i ka16) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low = AlphaWeighted<Opaque>(_mm512_unpacklo_epi8(s, zero), ka16);
  const __m512i high = AlphaWeighted<Opaque>(_mm512_unpackhi_epi8(s, zero), ka16);
  // A pixel of alpha 0 adds 0, which is the same as skipping it.
  return _mm512_adds_epu8(d, _mm512_packus_epi16(low, high));
}

template <bool Opaque>
TEV_AVX512 void AdditiveRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m512i ka16 = _mm512_set1_epi16(static_cast<short>(colour >> 24));
  auto masked = [&](int32_t at, int32_t lanesCount) TEV_AVX512 {
    const __mmask16 lanes = TailLanes(lanesCount);
    const __m512i s = _mm512_maskz_loadu_epi32(lanes, source + at);
    const __m512i d = _mm512_maskz_loadu_epi32(lanes, destination + at);
    _mm512_mask_storeu_epi32(destination + at, lanes, AdditiveStep<Opaque>(s, d, ka16));
  };
  int32_t i = PixelsBeforeBoundary(destination, count, 64);
  if (i > 0) masked(0, i);
  for (; i + 16 <= count; i += 16) {
    const __m512i s = _mm512_loadu_si512(source + i);
    _mm512_storeu_si512(destination + i, AdditiveStep<Opaque>(s, _mm512_loadu_si512(destination + i), ka16));
  }
  if (i < count) masked(i, count - i);
}

template <bool Opaque>
TEV_AVX512 inline __m512i MultiplyStep(__m512i s, __m512i d, __m512i ka16) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i halves[2];
  for (int half = 0; half < 2; ++half) {
    const __m512i s16 = half ? _mm512_unpackhi_epi8(s, zero) : _mm512_unpacklo_epi8(s, zero);
    const __m512i d16 = half ? _mm512_unpackhi_epi8(d, zero) : _mm512_unpacklo_epi8(d, zero);
    // d factor <= 64770
    halves[half] = _mm512_srli_epi16(_mm512_mullo_epi16(d16, AlphaWeighted<Opaque>(s16, ka16)), 8);
  }
  return _mm512_packus_epi16(halves[0], halves[1]);
}

template <bool Opaque>
TEV_AVX512 void MultiplyRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m512i ka16 = _mm512_set1_epi16(static_cast<short>(colour >> 24));
  auto masked = [&](int32_t at, int32_t lanesCount) TEV_AVX512 {
    const __m512i s = _mm512_maskz_loadu_epi32(TailLanes(lanesCount), source + at);
    const __mmask16 visible = Visible(s);
    if (visible == 0) return;
    const __m512i d = _mm512_maskz_loadu_epi32(visible, destination + at);
    _mm512_mask_storeu_epi32(destination + at, visible, MultiplyStep<Opaque>(s, d, ka16));
  };
  int32_t i = PixelsBeforeBoundary(destination, count, 64);
  if (i > 0) masked(0, i);
  for (; i + 16 <= count; i += 16) {
    const __m512i s = _mm512_loadu_si512(source + i);
    const __mmask16 visible = Visible(s);
    if (visible == 0) continue;
    const __m512i d = _mm512_loadu_si512(destination + i);
    _mm512_storeu_si512(destination + i, _mm512_mask_blend_epi32(visible, d, MultiplyStep<Opaque>(s, d, ka16)));
  }
  if (i < count) masked(i, count - i);
}

}  // namespace

void BlendRowAlpha(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  if (colour == White) return AlphaRow<true, true>(destination, source, count, colour);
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
  if (colour == White) return AlphaOverClearRow<true>(destination, source, count, colour, clear);
  AlphaOverClearRow<false>(destination, source, count, colour, clear);
}

}  // namespace tev::avx512

#else

namespace tev::avx512 {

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

}  // namespace tev::avx512

#endif
