// SSE2 forms of the GE reconstruction steps. Each gives exactly the bytes of
// its plain form in ge_image.cpp: the YCbCr products fit 16-bit lanes and the
// clamps are saturating packs; the row filters work modulo 256 per byte.
#include "media/image/ge_image.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <emmintrin.h>

#include <cstring>

namespace tev::sse2 {
namespace {

// Four pixels from 16 bytes of each plane, 16 pixels in all, stored as B, G, R, A.
inline void StoreInterleaved(uint32_t* out, __m128i b, __m128i g, __m128i r, __m128i a) {
  const __m128i bgLow = _mm_unpacklo_epi8(b, g);
  const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
  const __m128i raLow = _mm_unpacklo_epi8(r, a);
  const __m128i raHigh = _mm_unpackhi_epi8(r, a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bgLow, raLow));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(bgLow, raLow));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(bgHigh, raHigh));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(bgHigh, raHigh));
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One 4-byte pixel from any address.
inline __m128i LoadPixel(const uint8_t* p) {
  int value;
  std::memcpy(&value, p, 4);
  return _mm_cvtsi32_si128(value);
}

// The per-byte floor average (a + b) >> 1 without overflow.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

}  // namespace

void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch) {
  const uint8_t* a = planes;
  const uint8_t* r = planes + planeSize;
  const uint8_t* g = planes + 2 * size_t(planeSize);
  const uint8_t* b = planes + 3 * size_t(planeSize);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* out = destination + size_t(y) * pitch;
    const size_t first = size_t(y) * width;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const size_t i = first + x;
      StoreInterleaved(out + x, Load16(b + i), Load16(g + i), Load16(r + i), Load16(a + i));
    }
    for (; x < width; ++x) {
      const size_t i = first + x;
      out[x] = uint32_t(a[i]) << 24 | uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
    }
  }
}

void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch) {
  const size_t chromaSize = size_t(width) * height / 4;
  const uint8_t* cbPlane = planes;
  const uint8_t* crPlane = planes + chromaSize;
  const uint8_t* luma = planes + 2 * chromaSize;
  const int32_t blocksAcross = width / 2;
  const int32_t blockRows = height / 2;
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi8(-1);
  for (int32_t by = 0; by < blockRows; ++by) {
    const size_t chromaRow = size_t(by) * blocksAcross;
    int32_t bx = 0;
    // Eight blocks (sixteen pixels of two rows) at a time.
    for (; bx + 8 <= blocksAcross; bx += 8) {
      __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbPlane + chromaRow + bx));
      __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crPlane + chromaRow + bx));
      cb = _mm_srai_epi16(_mm_unpacklo_epi8(cb, cb), 8);  // sign-extended to 16 bits
      cr = _mm_srai_epi16(_mm_unpacklo_epi8(cr, cr), 8);
      const __m128i rOffset = _mm_srai_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(179)), 7);
      const __m128i gOffset = _mm_srai_epi16(
          _mm_sub_epi16(
              zero, _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(43)), _mm_mullo_epi16(cr, _mm_set1_epi16(89)))),
          7);
      const __m128i bOffset = _mm_srai_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(226)), 7);
      // Each block's offsets serve its two columns.
      const __m128i rLow = _mm_unpacklo_epi16(rOffset, rOffset), rHigh = _mm_unpackhi_epi16(rOffset, rOffset);
      const __m128i gLow = _mm_unpacklo_epi16(gOffset, gOffset), gHigh = _mm_unpackhi_epi16(gOffset, gOffset);
      const __m128i bLow = _mm_unpacklo_epi16(bOffset, bOffset), bHigh = _mm_unpackhi_epi16(bOffset, bOffset);
      for (int dy = 0; dy < 2; ++dy) {
        const size_t row = size_t(2 * by + dy);
        const __m128i yBytes = Load16(luma + row * width + 2 * bx);
        const __m128i yLow = _mm_unpacklo_epi8(yBytes, zero);
        const __m128i yHigh = _mm_unpackhi_epi8(yBytes, zero);
        const __m128i r = _mm_packus_epi16(_mm_add_epi16(yLow, rLow), _mm_add_epi16(yHigh, rHigh));
        const __m128i g = _mm_packus_epi16(_mm_add_epi16(yLow, gLow), _mm_add_epi16(yHigh, gHigh));
        const __m128i b = _mm_packus_epi16(_mm_add_epi16(yLow, bLow), _mm_add_epi16(yHigh, bHigh));
        StoreInterleaved(destination + row * pitch + 2 * bx, b, g, r, alpha);
      }
    }
    // The last blocks of the row through the plain form.
    for (; bx < blocksAcross; ++bx)
      plain::GeYcbcrBlock(int8_t(cbPlane[chromaRow + bx]), int8_t(crPlane[chromaRow + bx]), luma, width, bx, by,
                          destination, pitch);
  }
}

void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch) {
  // 24-bit rows expand 3 bytes to 4 with a serial left neighbour; SSE2 has no
  // byte shuffle for that, so they keep the plain form.
  if (bitsPerPixel == 24) return plain::GeRowPredict(filtersAndRows, width, height, 24, destination, pitch);

  const uint8_t* filters = filtersAndRows;
  const uint8_t* stored = filtersAndRows + height;
  const __m128i zero = _mm_setzero_si128();
  for (int32_t y = 0; y < height; ++y, stored += size_t(width) * 4) {
    uint32_t* out = destination + size_t(y) * pitch;
    const uint32_t* above = y > 0 ? out - pitch : nullptr;
    const uint8_t filter = filters[y];
    if (width == 0) continue;

    if (filter & 1) {
      // Left: out[x] = out[x - 1] - s[x], that is s[0] minus the running sum
      // of s[1..x]: a prefix sum of the negated bytes, four pixels at a time.
      uint32_t first;
      std::memcpy(&first, stored, 4);
      out[0] = first;
      __m128i carry = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(first)), 0);
      int32_t x = 1;
      for (; x + 4 <= width; x += 4) {
        __m128i v = _mm_sub_epi8(zero, Load16(stored + size_t(x) * 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
        carry = _mm_shuffle_epi32(v, 0xFF);
      }
      __m128i left = carry;
      for (; x < width; ++x) {
        left = _mm_sub_epi8(left, LoadPixel(stored + size_t(x) * 4));
        out[x] = uint32_t(_mm_cvtsi128_si32(left));
      }
    } else if (filter & 2) {
      // Up: out = above - s, sixteen bytes at a time; the first row has zeros above.
      int32_t x = 0;
      for (; x + 4 <= width; x += 4) {
        const __m128i up = above ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)) : zero;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi8(up, Load16(stored + size_t(x) * 4)));
      }
      for (; x < width; ++x) {
        const __m128i up = above ? _mm_cvtsi32_si128(int(above[x])) : zero;
        const __m128i s = LoadPixel(stored + size_t(x) * 4);
        out[x] = uint32_t(_mm_cvtsi128_si32(_mm_sub_epi8(up, s)));
      }
    } else if (filter & 4) {
      // Average: serial along the row, one pixel per register.
      uint32_t first;
      std::memcpy(&first, stored, 4);
      out[0] = first;
      __m128i left = _mm_cvtsi32_si128(int(first));
      for (int32_t x = 1; x < width; ++x) {
        const __m128i up = above ? _mm_cvtsi32_si128(int(above[x])) : zero;
        const __m128i s = LoadPixel(stored + size_t(x) * 4);
        left = _mm_sub_epi8(FloorAverage(up, left), s);
        out[x] = uint32_t(_mm_cvtsi128_si32(left));
      }
    } else {
      std::memcpy(out, stored, size_t(width) * 4);
    }
  }
}

}  // namespace tev::sse2
#endif
