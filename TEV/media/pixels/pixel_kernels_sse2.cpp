// SSE2 forms of the pixel kernels. Each gives exactly the plain form's pixels
// (pixel_kernels.cpp): the arithmetic is the same integer arithmetic, only
// four (or two) pixels at a time; where a kernel has no gain from SSE2 its
// SSE2 form is the plain one with whole-row copies.
#include <cstring>

#include "media/pixels/pixel_kernels_internal.h"
#include "media/pixels/simd_level.h"

#if TEV_HAVE_X86_SIMD
#include <emmintrin.h>

namespace tev::sse2 {
namespace {

// Unaligned loads and stores, so a run of four may start at any pixel of a row at any pitch.
inline __m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four blurred pixels: output k takes the taps first + k + n x tapStep, n = 0..15.
// Sums of weight x byte stay below 2^16 (weights add up to at most 256), so
// 16-bit lanes hold them exactly.
inline __m128i Blur4(const uint32_t* first, ptrdiff_t tapStep, const uint8_t* weights, int shift) {
  const __m128i zero = _mm_setzero_si128();
  __m128i low = zero, high = zero;
  // A zero weight adds nothing, so its tap row is never loaded.
  for (int n = 0; n < 16; ++n) {
    if (!weights[n]) continue;
    const __m128i w = _mm_set1_epi16(weights[n]);
    const __m128i pixels = Load(first + n * tapStep);
    // Unpacking against zero widens pixels 0 and 1 into the low sums and pixels 2 and 3 into the
    // high sums, one 16-bit lane per channel in B, G, R, A order.
    low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), w));
    high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), w));
  }
  // The shift is level + 1 and level k's weights add up to 2^(k + 1), so the shift divides by the
  // weight total. Each result is at most 255, and the saturating pack never clamps.
  const __m128i count = _mm_cvtsi32_si128(shift);
  return _mm_packus_epi16(_mm_srl_epi16(low, count), _mm_srl_epi16(high, count));
}

// One blur pass along lines of length pixels; outputs run across (4 at a
// time) while the taps run along the line.
void BlurHorizontal(const uint32_t* source, int32_t pitch, uint32_t* out, int32_t width, int32_t rows, int32_t level) {
  const uint8_t* weights = BlurKernelWeights[level];
  for (int32_t y = 0; y < rows; ++y) {
    const uint32_t* line = source + size_t(y) * pitch;
    uint32_t* target = out + size_t(y) * width;
    int32_t x = 0;
    // Outputs 0 to 7 have taps before the line start, so they take BlurAt's edge rule. The scratch
    // rows are packed width apart, while source rows are pitch apart.
    for (; x < width && x < 8; ++x) target[x] = BlurAt(line, 1, width, x, level);
    // The bound keeps the last output x + 3 inside (x + 3 + 8 < width). With width 20 only outputs
    // 8 to 11 go four at a time, and 12 to 19 fall to BlurAt.
    for (; x + 4 <= width - 8; x += 4) Store(target + x, Blur4(line + x - 8, 1, weights, level + 1));
    for (; x < width; ++x) target[x] = BlurAt(line, 1, width, x, level);
  }
}

void BlurVertical(const uint32_t* in, uint32_t* destination, int32_t width, int32_t rows, int32_t pitch,
                  int32_t level) {
  const uint8_t* weights = BlurKernelWeights[level];
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* target = destination + size_t(y) * pitch;
    // The top and bottom 8 rows lack taps above or below, so every column of them takes the edge
    // rule.
    if (y < 8 || y + 8 >= rows) {
      // The line starts at column x of the scratch block, and its taps are width pixels apart,
      // walking down that column.
      for (int32_t x = 0; x < width; ++x) target[x] = BlurAt(in + x, width, rows, y, level);
      continue;
    }
    const uint32_t* first = in + size_t(y - 8) * width;
    int32_t x = 0;
    // Here the taps step a whole scratch row (width) at a time, and four neighbouring columns are
    // blurred together. Being inside depends on the row only, so any column width works. The
    // leftover columns go through BlurAt, whose inside sum is the same.
    for (; x + 4 <= width; x += 4) Store(target + x, Blur4(first + x, width, weights, level + 1));
    for (; x < width; ++x) target[x] = BlurAt(in + x, width, rows, y, level);
  }
}

// The bilinear sum of two neighbouring pixels a and b with weights
// (128 - f, f): four 32-bit channel sums.
inline __m128i Pair(uint32_t a, uint32_t b, __m128i weights) {
  // Interleaving the bytes of a and b and widening them gives (a_c, b_c) pairs. The multiply-add
  // with (128 - f, f) then gives a_c x (128 - f) + b_c x f in each 32-bit lane.
  const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
  return _mm_madd_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), weights);
}

}  // namespace

void WaveDistort(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                 int32_t sourceWidth, int32_t sourceHeight, float phase, float undulateX, float undulateY) {
  const WaveSetup wave =
      SetupWave(destinationPitch, destinationRows, sourceWidth, sourceHeight, phase, undulateX, undulateY);
  // Any vertical offset sends the whole call to the plain form.
  if (wave.amplitudeY != 0)
    return plain::WaveDistort(destination, destinationPitch, destinationRows, source, sourceWidth, sourceHeight, phase,
                              undulateX, undulateY);
  // Horizontal wave only: each row is its source row shifted by dx; the
  // columns whose source lies outside keep their pixels.
  for (int32_t i = 0; i < wave.rows; ++i) {
    // Destination column j takes source column j + dx, so only j in [-dx, columns - dx) has a
    // source. With 100 columns and dx 5, source 5..99 lands in 0..94 and columns 95..99 keep their
    // pixels. With |dx| >= columns the row is skipped.
    const int64_t dx = wave.OffsetX(i);
    const int64_t first = std::max<int64_t>(0, -dx);
    const int64_t last = std::min<int64_t>(wave.columns, wave.columns - dx);
    if (first >= last) continue;
    std::memcpy(destination + size_t(i) * destinationPitch + first, source + size_t(i) * sourceWidth + first + dx,
                size_t(last - first) * 4);
  }
}

void RuleMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t width, int32_t rows, int32_t threshold) {
  // Negative sizes count as 0. The block is one run of width x rows pixels with no pitch.
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(rows, 0));
  const int32_t upper = std::min(threshold + 31, 255);
  const __m128i t = _mm_set1_epi32(threshold), u = _mm_set1_epi32(upper);
  const __m128i blue = _mm_set1_epi32(0xFF), colour = _mm_set1_epi32(0x00FFFFFF), opaque = _mm_set1_epi32(255);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i level = _mm_and_si128(Load(mask + i), blue);
    const __m128i below = _mm_cmplt_epi32(level, t);
    const __m128i ramp = _mm_cmplt_epi32(level, u);
    // Outside the ramp the mask gives 0. With threshold 100 (upper 131), a blue byte of 120 gives
    // (131 - 120) x 8 = 88, and 100 gives 248.
    const __m128i graded = _mm_and_si128(ramp, _mm_slli_epi32(_mm_sub_epi32(u, level), 3));
    const __m128i alpha = _mm_or_si128(_mm_and_si128(below, opaque), _mm_andnot_si128(below, graded));
    // The colour bytes are kept and only the alpha byte is replaced.
    Store(destination + i, _mm_or_si128(_mm_and_si128(Load(destination + i), colour), _mm_slli_epi32(alpha, 24)));
  }
  // The last one to three pixels go to the plain form as a single row.
  if (i < count) plain::RuleMaskAlpha(destination + i, mask + i, int32_t(count - i), 1, threshold);
}

void ColorMapLookup(uint32_t* pixels, int32_t width, int32_t rows, const uint8_t* map) {
  const size_t count = size_t(std::max(width, 0)) * size_t(std::max(rows, 0));
  const __m128i zero = _mm_setzero_si128();
  // The lanes run B, G, R, A, so the weights give B + 6 G and 3 R + 0 A per pixel.
  const __m128i weights = _mm_setr_epi16(1, 6, 3, 0, 1, 6, 3, 0);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  const __m128i tenth = _mm_set1_epi16(6554);  // (x * 6554) >> 16 == x / 10 for x <= 2550
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i p = Load(pixels + i);
    // B + 6 G and 3 R of each pixel, then their sum.
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights);
    // Shuffle 0x88 takes the even lanes (B + 6 G of pixels 0 to 3) and 0xDD the odd ones (3 R).
    // Their sum is at most 2550.
    const __m128i sums =
        _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), 0x88)),
                      _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), 0xDD)));
    // A sum of 2550 gives 2550 x 6554 >> 16 = 255, and 19 gives 1. The zero high halves give 0.
    const __m128i level = _mm_mulhi_epu16(sums, tenth);  // each sum fits the low 16 bits of its lane
    const __m128i levels = _mm_and_si128(level, _mm_set1_epi32(0xFFFF));
    __m128i colour;
    if (map) {
      alignas(16) uint32_t index[4];
      Store(index, levels);
      uint32_t entries[4];
      for (int k = 0; k < 4; ++k) {
        const uint8_t* entry = map + 4 * index[k];
        // Entry bytes 0, 1, 2 go to R, G, B (0x00RRGGBB), and the fourth byte is not read.
        entries[k] = uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
      }
      colour = Load(entries);
    } else {
      // With no map the level is copied into B, G and R, a grey.
      colour = _mm_or_si128(_mm_or_si128(levels, _mm_slli_epi32(levels, 8)), _mm_slli_epi32(levels, 16));
    }
    Store(pixels + i, _mm_or_si128(_mm_and_si128(p, alphaMask), colour));
  }
  if (i < count) plain::ColorMapLookup(pixels + i, int32_t(count - i), 1, map);
}

void NegativePixels(uint32_t* pixels, int32_t width, int32_t rows, int32_t pitch) {
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t* row = pixels + size_t(y) * pitch;
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128i p = Load(row + x);
      // A lane is all ones where the alpha byte is 0, and those pixels are left as they were.
      const __m128i transparent = _mm_cmpeq_epi32(_mm_and_si128(p, alphaMask), zero);
      // XOR with 0x00FFFFFF complements the three colour bytes and the OR makes the pixel opaque.
      // This equals the scalar ~p | 0xFF000000.
      const __m128i inverted = _mm_or_si128(_mm_xor_si128(p, colour), alphaMask);
      Store(row + x, _mm_or_si128(_mm_and_si128(transparent, p), _mm_andnot_si128(transparent, inverted)));
    }
    for (; x < width; ++x)
      if (row[x] >> 24) row[x] = ~row[x] | 0xFF000000u;
  }
}

void SeparableBlur16(uint32_t* destination, const uint32_t* source, int32_t width, int32_t rows, int32_t pitch,
                     int32_t level, std::span<uint32_t> scratch) {
  if (!BlurArgumentsUsable(width, rows, level, scratch)) return;
  // The horizontal pass reads the whole source before the vertical pass writes, so destination may
  // be the source.
  BlurHorizontal(source, pitch, scratch.data(), width, rows, level);
  BlurVertical(scratch.data(), destination, width, rows, pitch, level);
}

void ScaleNearest(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                  int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 7);
  // A source row is never -1, so row 0 always picks. A copy below only reads a destination row
  // already written.
  int32_t previousRow = -1;
  for (int32_t i = 0; i < scale.rows; ++i) {
    const int32_t sourceRow = SourceIndex(i, scale.stepY, 7, sourceHeight);
    uint32_t* out = destination + size_t(i) * destinationPitch;
    // Enlarged rows repeat: copy the row just made instead of picking again.
    if (sourceRow == previousRow) {
      // At a step of 64, destination rows 0 and 1 both map to source row 0 (0 and 64 >> 7), so row
      // 1 is a copy.
      std::memcpy(out, out - destinationPitch, size_t(scale.columns) * 4);
      continue;
    }
    previousRow = sourceRow;
    const uint32_t* in = source + size_t(sourceRow) * sourceWidth;
    for (int32_t j = 0; j < scale.columns; ++j) out[j] = in[SourceIndex(j, scale.stepX, 7, sourceWidth)];
  }
}

void ScaleBilinear(uint32_t* destination, int32_t destinationPitch, int32_t destinationRows, const uint32_t* source,
                   int32_t sourceWidth, int32_t sourceHeight, float scaleX, float scaleY) {
  const ScaleSetup scale = SetupScale(scaleX, scaleY, sourceWidth, sourceHeight, destinationPitch, destinationRows, 7);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < scale.rows; ++i) {
    const int32_t u = SourceIndex(i, scale.stepY, 7, sourceHeight);
    // The low 7 bits are the fraction. At step 96, destination row 3 gives 288: source row 2 with
    // fy 32.
    const int32_t fy = int32_t((i * scale.stepY) & 127);
    const bool lastRow = u == sourceHeight - 1;
    const uint32_t* row = source + size_t(u) * sourceWidth;
    // On the last source row the row itself serves as the one below, so nothing is read past the
    // block.
    const uint32_t* below = lastRow ? row : row + sourceWidth;
    const __m128i vertical = _mm_set1_epi32((fy << 16) | (128 - fy));
    uint32_t* out = destination + size_t(i) * destinationPitch;
    for (int32_t j = 0; j < scale.columns; ++j) {
      const int32_t v = SourceIndex(j, scale.stepX, 7, sourceWidth);
      const int32_t fx = int32_t((j * scale.stepX) & 127);
      const bool lastColumn = v == sourceWidth - 1;
      const uint32_t p00 = row[v];
      const uint32_t p01 = lastColumn ? p00 : row[v + 1];
      const uint32_t p10 = lastRow ? p00 : below[v];
      // At either far edge the fourth neighbour falls back to p00.
      const uint32_t p11 = lastRow || lastColumn ? p00 : below[v + 1];
      const __m128i horizontal = _mm_set1_epi32((fx << 16) | (128 - fx));
      // Row sums (at most 128 x 255) fit 16 bits, so a second multiply-add
      // makes the column sum exactly as the plain form does.
      const __m128i top = _mm_packs_epi32(Pair(p00, p01, horizontal), zero);
      const __m128i bottom = _mm_packs_epi32(Pair(p10, p11, horizontal), zero);
      // Interleaving top and bottom then multiply-adding with (128 - fy, fy) weights both rows.
      // The total reaches at most 128 x 128 x 255, and the shift by 14 divides by 128 x 128.
      const __m128i sum = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(top, bottom), vertical), 14);
      // The two packs narrow the four channel values (at most 255) to bytes in B, G, R, A order.
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
      out[j] = uint32_t(_mm_cvtsi128_si32(packed));
    }
  }
}

}  // namespace tev::sse2
#endif
