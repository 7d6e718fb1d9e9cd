// AVX2 forms of the blend rows: the SSE2 forms' steps on eight pixels at a
// time (unpack and pack work within 128-bit halves, so the pixel order is
// kept). Built with the avx2 target attribute and used only when the processor
// test reports AVX2; the pixels equal the plain form's bit for bit. The
// pixels before the first destination pixel on a 32-byte boundary and the last
// pixels of a row go through the SSE2 form. As there, colour 0xFFFFFFFF (for
// the additive and multiply blends any colour alpha of 255) has steps of its
// own without the colour's multiplies, and with a colour of alpha 255 a group
// of eight opaque pixels takes the byte steps of OpaqueBlend.
#include "media/render/dib_blit.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <immintrin.h>

#define TEV_AVX2 __attribute__((target("avx2")))

namespace tev::avx2 {
namespace {

TEV_AVX2 inline __m256i BroadcastAlpha(__m256i pixels16) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

TEV_AVX2 inline __m256i TransparentMask(__m256i pixels) {
  return _mm256_cmpeq_epi32(_mm256_and_si256(pixels, _mm256_set1_epi32(static_cast<int>(0xFF000000u))),
                            _mm256_setzero_si256());
}

template <bool Opaque>
TEV_AVX2 inline __m256i AlphaWeighted(__m256i s16, __m256i ka16) {
  const __m256i q = _mm256_srli_epi16(_mm256_mullo_epi16(s16, BroadcastAlpha(s16)), 8);
  if constexpr (Opaque) return _mm256_subs_epu16(q, _mm256_set1_epi16(1));
  return _mm256_srli_epi16(_mm256_mullo_epi16(q, ka16), 8);
}

TEV_AVX2 inline __m256i Load8(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TEV_AVX2 inline void Store8(uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The alpha blend of opaque pixels in a colour of alpha 255 on bytes, as the
// SSE2 form's OpaqueBlend: t + v / 64 - 2 with v the rounding average of d and
// 255 - t; the alpha bytes are left for the caller to set.
TEV_AVX2 inline __m256i OpaqueBlend(__m256i t, __m256i d) {
  const __m256i v = _mm256_avg_epu8(d, _mm256_xor_si256(t, _mm256_set1_epi8(-1)));
  const __m256i step = _mm256_and_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi8(3));
  return _mm256_sub_epi8(_mm256_add_epi8(t, step), _mm256_set1_epi8(2));
}

template <bool IsWhite, bool OpaqueColour>
TEV_AVX2 void AlphaRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const short ka = static_cast<short>(colour >> 24);
  const short kr = static_cast<short>((colour >> 16) & 0xFF);
  const short kg = static_cast<short>((colour >> 8) & 0xFF);
  const short kb = static_cast<short>(colour & 0xFF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set_epi16(ka, kr, kg, kb, ka, kr, kg, kb, ka, kr, kg, kb, ka, kr, kg, kb);
  const __m256i ka16 = _mm256_set1_epi16(ka);
  const __m256i full = _mm256_set1_epi16(256);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t i = PixelsBeforeBoundary(destination, count, 32);
  if (i > 0) sse2::BlendRowAlpha(destination, source, i, colour);
  for (; i + 8 <= count; i += 8) {
    const __m256i s = Load8(source + i);
    if (OpaqueColour && _mm256_testc_si256(s, opaque)) {  // eight opaque pixels: every alpha bit set
      const __m256i d = Load8(destination + i);
      __m256i tinted;
      if constexpr (IsWhite) {
        tinted = _mm256_subs_epu8(s, _mm256_set1_epi8(1));
      } else {
        tinted =
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), k16), 8),
                                _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), k16), 8));
      }
      Store8(destination + i, _mm256_or_si256(OpaqueBlend(tinted, d), opaque));
      continue;
    }
    if (_mm256_testz_si256(s, opaque)) continue;  // eight transparent pixels: no alpha bit set
    const __m256i skip = TransparentMask(s);
    const __m256i d = Load8(destination + i);
    const __m256i t = IsWhite ? _mm256_subs_epu8(s, _mm256_set1_epi8(1)) : s;
    __m256i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i t16 = half ? _mm256_unpackhi_epi8(t, zero) : _mm256_unpacklo_epi8(t, zero);
      const __m256i d16 = half ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
      __m256i m, tinted;
      if constexpr (IsWhite) {
        m = BroadcastAlpha(t16);
        tinted = t16;
      } else {
        m = _mm256_srli_epi16(_mm256_mullo_epi16(BroadcastAlpha(t16), ka16), 8);
        tinted = _mm256_srli_epi16(_mm256_mullo_epi16(t16, k16), 8);
      }
      const __m256i keep = _mm256_sub_epi16(full, m);
      const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(d16, keep), _mm256_mullo_epi16(tinted, m));
      halves[half] = _mm256_srli_epi16(sum, 8);
    }
    const __m256i blended = _mm256_or_si256(_mm256_packus_epi16(halves[0], halves[1]), opaque);
    Store8(destination + i, _mm256_blendv_epi8(blended, d, skip));
  }
  sse2::BlendRowAlpha(destination + i, source + i, count - i, colour);
}

// The alpha blend over destination pixels whose colour channels are 0: of
// d (256 - m) + tinted m only the second product is left.
template <bool IsWhite>
TEV_AVX2 void AlphaOverClearRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour,
                                uint32_t clear) {
  const short ka = static_cast<short>(colour >> 24);
  const short kr = static_cast<short>((colour >> 16) & 0xFF);
  const short kg = static_cast<short>((colour >> 8) & 0xFF);
  const short kb = static_cast<short>(colour & 0xFF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set_epi16(ka, kr, kg, kb, ka, kr, kg, kb, ka, kr, kg, kb, ka, kr, kg, kb);
  const __m256i ka16 = _mm256_set1_epi16(ka);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i cleared = _mm256_set1_epi32(static_cast<int>(clear));
  int32_t i = PixelsBeforeBoundary(destination, count, 32);
  if (i > 0) sse2::BlendRowAlphaOverClear(destination, source, i, colour, clear);
  for (; i + 8 <= count; i += 8) {
    const __m256i s = Load8(source + i);
    const __m256i skip = TransparentMask(s);
    if (_mm256_movemask_epi8(skip) == -1) {  // eight transparent pixels
      Store8(destination + i, cleared);
      continue;
    }
    const __m256i t = IsWhite ? _mm256_subs_epu8(s, _mm256_set1_epi8(1)) : s;
    __m256i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i t16 = half ? _mm256_unpackhi_epi8(t, zero) : _mm256_unpacklo_epi8(t, zero);
      __m256i m, tinted;
      if constexpr (IsWhite) {
        m = BroadcastAlpha(t16);
        tinted = t16;
      } else {
        m = _mm256_srli_epi16(_mm256_mullo_epi16(BroadcastAlpha(t16), ka16), 8);
        tinted = _mm256_srli_epi16(_mm256_mullo_epi16(t16, k16), 8);
      }
      halves[half] = _mm256_srli_epi16(_mm256_mullo_epi16(tinted, m), 8);
    }
    const __m256i blended = _mm256_or_si256(_mm256_packus_epi16(halves[0], halves[1]), opaque);
    Store8(destination + i, _mm256_blendv_epi8(blended, cleared, skip));
  }
  sse2::BlendRowAlphaOverClear(destination + i, source + i, count - i, colour, clear);
}

template <bool Opaque>
TEV_AVX2 void AdditiveRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ka16 = _mm256_set1_epi16(static_cast<short>(colour >> 24));
  int32_t i = PixelsBeforeBoundary(destination, count, 32);
  if (i > 0) sse2::BlendRowAdditive(destination, source, i, colour);
  for (; i + 8 <= count; i += 8) {
    const __m256i s = Load8(source + i);
    const __m256i low = AlphaWeighted<Opaque>(_mm256_unpacklo_epi8(s, zero), ka16);
    const __m256i high = AlphaWeighted<Opaque>(_mm256_unpackhi_epi8(s, zero), ka16);
    Store8(destination + i, _mm256_adds_epu8(Load8(destination + i), _mm256_packus_epi16(low, high)));
  }
  sse2::BlendRowAdditive(destination + i, source + i, count - i, colour);
}

template <bool Opaque>
TEV_AVX2 void MultiplyRow(uint32_t* destination, const uint32_t* source, int32_t count, uint32_t colour) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ka16 = _mm256_set1_epi16(static_cast<short>(colour >> 24));
  int32_t i = PixelsBeforeBoundary(destination, count, 32);
  if (i > 0) sse2::BlendRowMultiply(destination, source, i, colour);
  for (; i + 8 <= count; i += 8) {
    const __m256i s = Load8(source + i);
    const __m256i skip = TransparentMask(s);
    if (_mm256_movemask_epi8(skip) == -1) continue;
    const __m256i d = Load8(destination + i);
    __m256i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i s16 = half ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
      const __m256i d16 = half ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
      halves[half] = _mm256_srli_epi16(_mm256_mullo_epi16(d16, AlphaWeighted<Opaque>(s16, ka16)), 8);
    }
    Store8(destination + i, _mm256_blendv_epi8(_mm256_packus_epi16(halves[0], halves[1]), d, skip));
  }
  sse2::BlendRowMultiply(destination + i, source + i, count - i, colour);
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

}  // namespace tev::avx2

#else

namespace tev::avx2 {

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

}  // namespace tev::avx2

#endif
