// AVX2 forms of the pixel kernels, built with the avx2 target attribute and
// used only when the processor test reports AVX2. They pay where AVX2 has
// what SSE2 lacks: gathers (the raster wave and nearest scaling pick pixels
// at computed positions) and twice the width for the blur. The other kernels
// use their SSE2 forms. Every form gives exactly the plain form's pixels.
#include <cstring>

#include "media/pixels/pixel_kernels_internal.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <immintrin.h>

#define TEV_AVX2 __attribute__((target("avx2")))

namespace tev::avx2 {
namespace {

// Eight blurred pixels (see the SSE2 form): 16-bit lanes hold the sums exactly.
TEV_AVX2 inline __m256i Blur8(const uint32_t* first, ptrdiff_t tapStep, const uint8_t* weights, int shift) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i low = zero, high = zero;
  for (int n = 0; n < 16; ++n) {
    if (!weights[n]) continue;
    const __m256i w = _mm256_set1_epi16(weights[n]);
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + n * tapStep));
    low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(pixels, zero), w));
    high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(pixels, zero), w));
  }
  const __m128i count = _mm_cvtsi32_si128(shift);
  // unpack and pack work within 128-bit halves, so the pixel order is kept.
  return _mm256_packus_epi16(_mm256_srl_epi16(low, count), _mm256_srl_epi16(high, count));
}

TEV_AVX2 inline void Store8(uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

}  // namespace

TEV_AVX2 void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows,
                          const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight, float phase,
                          float undulateX, float undulateY) {
  const WaveSetup wave =
      SetupWave(destinationPitch, destinationRows, sourceWidth, sourceHeight, phase, undulateX, undulateY);
  // Without a vertical wave every row is a shifted copy (the SSE2 form); a
  // block too large for 32-bit gather offsets goes the plain way.
  if (wave.amplitudeY == 0 || int64_t(wave.rows) * sourceWidth >= INT32_MAX || wave.columns >= INT32_MAX - 8)
    return (wave.amplitudeY == 0 ? sse2::WaveDistort : plain::WaveDistort)(
        destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, phase, undulateX, undulateY);

  // The vertical offsets depend on the column only, and repeat every 512
  // columns: one table of them, eight more entries so a load never wraps.
  // Offsets beyond the block are clamped to just outside it, which the range
  // test treats the same.
  alignas(32) int32_t offsetY[512 + 8];
  for (int k = 0; k < 512 + 8; ++k) {
    const int64_t dy = (int64_t{EngineSineTable()[k & 511]} * wave.amplitudeY) >> 16;
    offsetY[k] = int32_t(std::clamp<int64_t>(dy, -int64_t{wave.rows} - 1, wave.rows + 1));
  }
  const int32_t phaseBase = int32_t(wave.phaseIndex & 511);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i rows = _mm256_set1_epi32(wave.rows);
  const __m256i columns = _mm256_set1_epi32(wave.columns);
  const __m256i stride = _mm256_set1_epi32(sourceWidth);
  const __m256i minusOne = _mm256_set1_epi32(-1);
  for (int32_t i = 0; i < wave.rows; ++i) {
    const int64_t dx = std::clamp<int64_t>(wave.OffsetX(i), -int64_t{wave.columns} - 1, wave.columns + 1);
    uint32_t* out = destination + size_t(i) * destinationPitch;
    int32_t j = 0;
    for (; j + 8 <= wave.columns; j += 8) {
      const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(int32_t(j + dx)), lanes);
      const __m256i dy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsetY + ((phaseBase + j) & 511)));
      const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(i), dy);
      // 0 <= row < rows and 0 <= column < columns.
      const __m256i inside =
          _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(row, minusOne), _mm256_cmpgt_epi32(rows, row)),
                           _mm256_and_si256(_mm256_cmpgt_epi32(column, minusOne), _mm256_cmpgt_epi32(columns, column)));
      const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(row, stride), column);
      const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + j));
      Store8(out + j, _mm256_mask_i32gather_epi32(kept, reinterpret_cast<const int*>(source),
                                                  _mm256_and_si256(index, inside), inside, 4));
    }
    for (; j < wave.columns; ++j) {
      const int64_t row = i + offsetY[(phaseBase + j) & 511];
      const int64_t column = j + dx;
      if (row < 0 || row >= wave.rows || column < 0 || column >= wave.columns) continue;
      out[j] = source[size_t(row) * sourceWidth + size_t(column)];
    }
  }
}

void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold) {
  sse2::RuleMaskAlpha(destination, mask, width, rows, threshold);
}

void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map) {
  sse2::ColorMapLookup(pixels, width, rows, map);
}

void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch) {
  sse2::NegativePixels(pixels, width, rows, pitch);
}

TEV_AVX2 void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,
                              int32_t level, std::span<uint32_t> scratch) {
  if (!BlurArgumentsUsable(width, rows, level, scratch)) return;
  const uint8_t* weights = BlurKernelWeights[level];
  uint32_t* middle = scratch.data();
  // Horizontal pass into the scratch block.
  for (int32_t y = 0; y < rows; ++y) {
    const uint32_t* line = source + size_t(y) * pitch;
    uint32_t* target = middle + size_t(y) * width;
    int32_t x = 0;
    for (; x < width && x < 8; ++x) target[x] = BlurAt(line, 1, width, x, level);
    for (; x + 8 <= width - 8; x += 8) Store8(target + x, Blur8(line + x - 8, 1, weights, level + 1));
    for (; x < width; ++x) target[x] = BlurAt(line, 1, width, x, level);
  }
  // Vertical pass into the destination.
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* target = destination + size_t(y) * pitch;
    if (y < 8 || y + 8 >= rows) {
      for (int32_t x = 0; x < width; ++x) target[x] = BlurAt(middle + x, width, rows, y, level);
      continue;
    }
    const uint32_t* first = middle + size_t(y - 8) * width;
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) Store8(target + x, Blur8(first + x, width, weights, level + 1));
    for (; x < width; ++x) target[x] = BlurAt(middle + x, width, rows, y, level);
  }
}

TEV_AVX2 void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows,
                           const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight, float scaleX,
                           float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 7);
  // Column positions j x step must fit 32-bit lanes.
  if ((int64_t(scale.columns) + 8) * scale.stepX >= INT32_MAX)
    return sse2::ScaleNearest(destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, scaleX,
                              scaleY);
  const int32_t step = int32_t(scale.stepX);
  const __m256i firstPositions = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step));
  const __m256i advance = _mm256_set1_epi32(8 * step);
  const __m256i lastColumn = _mm256_set1_epi32(sourceWidth - 1);
  int32_t previousRow = -1;
  for (int32_t i = 0; i < scale.rows; ++i) {
    const int32_t sourceRow = SourceIndex(i, scale.stepY, 7, sourceHeight);
    uint32_t* out = destination + size_t(i) * destinationPitch;
    if (sourceRow == previousRow) {
      std::memcpy(out, out - destinationPitch, size_t(scale.columns) * 4);
      continue;
    }
    previousRow = sourceRow;
    const int* in = reinterpret_cast<const int*>(source + size_t(sourceRow) * sourceWidth);
    __m256i position = firstPositions;
    int32_t j = 0;
    for (; j + 8 <= scale.columns; j += 8) {
      const __m256i column = _mm256_min_epi32(_mm256_srli_epi32(position, 7), lastColumn);
      Store8(out + j, _mm256_i32gather_epi32(in, column, 4));
      position = _mm256_add_epi32(position, advance);
    }
    for (; j < scale.columns; ++j) out[j] = uint32_t(in[SourceIndex(j, scale.stepX, 7, sourceWidth)]);
  }
}

void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                   int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  sse2::ScaleBilinear(destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, scaleX,
                      scaleY);
}

}  // namespace tev::avx2
#endif
