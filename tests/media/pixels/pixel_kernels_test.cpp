// Hand-made vectors for the plain forms of the pixel kernels (the SIMD forms
// are held to the plain ones in pixel_kernels_simd_test.cpp).
#include "media/pixels/pixel_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "media/pixels/simd_level.h"
#include "media/pixels/sine_table.h"
#include "support/capture.h"

namespace {

using Pixels = std::vector<uint32_t>;

uint32_t Grey(uint32_t alpha, uint32_t level) { return alpha << 24 | level << 16 | level << 8 | level; }

class PixelKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override { tev::ForcePlainPixelKernels(true); }
  void TearDown() override { tev::ForcePlainPixelKernels(false); }
};

TEST_F(PixelKernelsTest, TheSwitchForcesThePlainForms) {
  EXPECT_EQ(tev::PixelKernelLevel(), tev::SimdLevel::Plain);
  tev::ForcePlainPixelKernels(false);
  EXPECT_EQ(tev::PixelKernelLevel(), tev::DetectSimdLevel());
}

TEST_F(PixelKernelsTest, TheCapHoldsTheLevelAtOrBelowIt) {
  for (tev::SimdLevel cap : {tev::SimdLevel::Plain, tev::SimdLevel::Sse2, tev::SimdLevel::Avx2, tev::SimdLevel::Avx512}) {
    tev::LimitPixelKernels(cap);
    EXPECT_EQ(tev::PixelKernelLevel(), std::min(cap, tev::DetectSimdLevel())) << int(cap);
  }
}

TEST(SineTableTest, EntriesOverridesAndWrapping) {
  const int32_t* table = tev::EngineSineTable();
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 804);
  EXPECT_EQ(table[2], 1608);
  EXPECT_EQ(table[128], 65536);
  EXPECT_EQ(table[256], 0);
  EXPECT_EQ(table[384], -65536);
  const std::pair<int, int32_t> overrides[] = {
      {71, 50145},   {274, -14358}, {327, -50145}, {328, -50659}, {332, -52638}, {342, -57021}, {367, -64114},
      {437, -52156}, {444, -48559}, {448, -46341}, {483, -22834}, {492, -15924}, {499, -10411},
  };
  for (auto [index, value] : overrides) EXPECT_EQ(table[index], value) << index;
  // Every other entry is 65536 x sin truncated toward zero (worked out here
  // in long double, so a rounding slip of the double computation shows).
  for (int i = 0; i < 512; ++i) {
    bool overridden = false;
    for (auto [index, value] : overrides) overridden |= index == i;
    if (overridden) continue;
    const long double exact = 65536.0L * std::sin(2.0L * 3.14159265358979323846264338327950288L * i / 512.0L);
    EXPECT_EQ(table[i], int32_t(std::trunc(exact))) << i;
  }
  EXPECT_EQ(tev::EngineSine(512 + 128), 65536);
  EXPECT_EQ(tev::EngineSine(-1), table[511]);
  EXPECT_EQ(tev::EngineSine(-128), -65536);
}

TEST_F(PixelKernelsTest, RuleMaskAlphaSetsOnlyAlpha) {
  struct Case {
    int32_t threshold;
    uint32_t level;
    uint32_t alpha;
  };
  const Case cases[] = {
      {0, 0, 248},     {0, 30, 8},    {0, 31, 0},    {0, 255, 0},     {100, 99, 255}, {100, 100, 248},
      {100, 110, 168}, {100, 131, 0}, {255, 0, 255}, {255, 254, 255}, {255, 255, 0},  {240, 250, 40},
  };
  for (const Case& c : cases) {
    uint32_t pixel = 0x7F123456;
    const uint32_t mask = 0xAB000000 | 0x00CDEF00 | c.level;  // only the blue byte counts
    tev::RuleMaskAlpha(&pixel, &mask, 1, 1, c.threshold);
    EXPECT_EQ(pixel, c.alpha << 24 | 0x123456) << c.threshold << " " << c.level;
  }
}

TEST_F(PixelKernelsTest, ColorMapLookupByLuminance) {
  // Pure red: (0 + 6 x 0 + 3 x 255) / 10 = 76; alpha stays.
  Pixels pixels = {0x80FF0000, 0x0000FF00, 0xFF0000FF, 0x40FFFFFF};
  tev::ColorMapLookup(pixels.data(), 2, 2, nullptr);
  EXPECT_EQ(pixels, (Pixels{Grey(0x80, 76), Grey(0, 153), Grey(0xFF, 25), Grey(0x40, 255)}));

  std::vector<uint8_t> map(1024);
  for (int i = 0; i < 256; ++i) map[4 * i] = uint8_t(i), map[4 * i + 1] = uint8_t(255 - i), map[4 * i + 2] = 7;
  uint32_t red = 0x80FF0000;
  tev::ColorMapLookup(&red, 1, 1, map.data());
  EXPECT_EQ(red, 0x804CB307u);  // entry 76: R 76, G 179, B 7
}

TEST(SepiaMapTest, PassesThroughTheTunedRowsAndRises) {
  const uint8_t* map = tev::SepiaColorMap();
  const std::pair<int, std::array<int, 3>> rows[] = {
      {0, {12, 0, 0}},        {1, {14, 1, 0}},        {32, {68, 39, 20}},     {64, {112, 77, 47}},
      {128, {177, 146, 109}}, {192, {221, 204, 180}}, {240, {247, 243, 237}}, {255, {255, 255, 255}},
  };
  for (auto& [index, rgb] : rows)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(map[4 * index + c], rgb[c]) << index << " channel " << c;
  for (int i = 1; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_GE(map[4 * i + c], map[4 * (i - 1) + c]) << i << " channel " << c;
    EXPECT_EQ(map[4 * i + 3], 0) << i;
  }
}

TEST_F(PixelKernelsTest, NegativeInvertsVisiblePixelsOnly) {
  // Rows 3 pixels apart; the third column lies outside the width.
  Pixels pixels = {0x80102030, 0x00102030, 0x11111111, 0xFF000000, 0x01FFFFFF, 0x22222222};
  tev::NegativePixels(pixels.data(), 2, 2, 3);
  EXPECT_EQ(pixels, (Pixels{0xFFEFDFCF, 0x00102030, 0x11111111, 0xFFFFFFFF, 0xFF000000, 0x22222222}));
}

TEST_F(PixelKernelsTest, BlurInteriorAndEdges) {
  // One row of 20 pixels at level 0: inside, the mean of x - 1 and x.
  Pixels row(20, 0);
  for (int x = 0; x < 20; ++x) row[x] = 0xFF000000 | uint32_t(x * 10);
  row[1] = 0xC8646464;
  row[0] = 0;  // transparent
  std::vector<uint32_t> scratch(64);
  Pixels out(20);
  tev::SeparableBlur16(out.data(), row.data(), 20, 1, 20, 0, scratch);
  EXPECT_EQ(out[10], 0xFF00005Fu);  // (90 + 100) >> 1
  EXPECT_EQ(out[0], 0u);            // no alpha at the edge: the source pixel
  // x = 1 is an edge: taps 0 and 1 are inside (weights 2); tap 0 has no alpha.
  EXPECT_EQ(out[1], 0x64323232u);
  // x = 12 = length - 8 counts as an edge although all its taps are inside.
  EXPECT_EQ(out[12], 0xFF000073u);  // (110 + 120) / 2

  // A transparent neighbourhood at the edge keeps the centre, colour and all.
  Pixels clear(4, 0x00112233);
  tev::SeparableBlur16(out.data(), clear.data(), 4, 1, 4, 5, scratch);
  EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), clear);
}

TEST_F(PixelKernelsTest, BlurOfAFlatBlockIsFlatAtEveryLevel) {
  const int32_t width = 40, rows = 30;
  Pixels flat(width * rows, 0xC0406080);
  std::vector<uint32_t> scratch(width * rows);
  for (int level = 0; level < 8; ++level) {
    Pixels out(flat.size());
    tev::SeparableBlur16(out.data(), flat.data(), width, rows, width, level, scratch);
    EXPECT_EQ(out, flat) << level;
  }
}

TEST_F(PixelKernelsTest, BlurRefusesABlockLargerThanTheScratch) {
  Pixels pixels(16, 0xFFFFFFFF), out(16, 7);
  std::vector<uint32_t> scratch(15);
  testing_support::DebugOutputCapture capture;
  tev::SeparableBlur16(out.data(), pixels.data(), 4, 4, 4, 0, scratch);
  EXPECT_EQ(out, Pixels(16, 7));
  EXPECT_NE(capture.text().find("exceed the scratch block"), std::string::npos);
}

TEST_F(PixelKernelsTest, SoftenRunsInPlaceInRowOrderThenFillsTheRing) {
  // 4x3 grey levels, a single bright pixel: (1, 1) becomes 320 >> 3 = 40, and
  // (1, 2) then reads that softened left neighbour: 40 >> 3 = 5.
  Pixels pixels(12, Grey(0xFF, 0));
  pixels[5] = Grey(0x33, 80);
  tev::SoftenFivePoint(pixels.data(), pixels.data(), 4, 3, 4);
  const Pixels expected = {Grey(0xFF, 0),  Grey(0x33, 40), Grey(0xFF, 5), Grey(0xFF, 5),
                           Grey(0x33, 40), Grey(0x33, 40), Grey(0xFF, 5), Grey(0xFF, 5),
                           Grey(0x33, 40), Grey(0x33, 40), Grey(0xFF, 5), Grey(0xFF, 5)};
  EXPECT_EQ(pixels, expected);

  // 3x3: the ring order leaves the top-left corner with the old (1, 0).
  Pixels small = {Grey(1, 10), Grey(1, 20), Grey(1, 30), Grey(1, 40), Grey(1, 50),
                  Grey(1, 60), Grey(1, 70), Grey(1, 80), Grey(1, 90)};
  tev::SoftenFivePoint(small.data(), small.data(), 3, 3, 3);
  EXPECT_EQ(small, (Pixels{Grey(1, 40), Grey(1, 50), Grey(1, 50), Grey(1, 50), Grey(1, 50), Grey(1, 50), Grey(1, 50),
                           Grey(1, 50), Grey(1, 50)}));
}

TEST_F(PixelKernelsTest, ScaleNearestPicksAndRepeats) {
  Pixels source(16);
  for (uint32_t i = 0; i < 16; ++i) source[i] = i;
  Pixels half(4, 0xEE);
  tev::ScaleNearest(half.data(), 2, 2, source.data(), 4, 4, 0.5f, 0.5f);
  EXPECT_EQ(half, (Pixels{0, 2, 8, 10}));

  Pixels twice(16, 0xEE);
  tev::ScaleNearest(twice.data(), 4, 4, source.data(), 2, 2, 2.0f, 2.0f);  // the top-left 2x2 of a 4-wide block
  EXPECT_EQ(twice, (Pixels{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));

  // The destination's pitch and rows bound the result.
  Pixels bounded(3 * 2, 0xEE);
  tev::ScaleNearest(bounded.data(), 3, 2, source.data(), 4, 4, 1.0f, 1.0f);
  EXPECT_EQ(bounded, (Pixels{0, 1, 2, 4, 5, 6}));

  for (float scale : {0.0f, -1.0f, std::nanf("")}) {
    Pixels none(16, 0xEE);
    tev::ScaleNearest(none.data(), 4, 4, source.data(), 4, 4, scale, 1.0f);
    tev::ScaleBilinear(none.data(), 4, 4, source.data(), 4, 4, 1.0f, scale);
    EXPECT_EQ(none, Pixels(16, 0xEE)) << scale;
  }
}

TEST_F(PixelKernelsTest, ScaleBilinearEndColumnsAndRows) {
  // Source grey levels 0, 100 / 200, 40, doubled: steps of 64, fractions 0 or 64.
  const Pixels source = {Grey(255, 0), Grey(255, 100), Grey(255, 200), Grey(255, 40)};
  Pixels out(16);
  tev::ScaleBilinear(out.data(), 4, 4, source.data(), 2, 2, 2.0f, 2.0f);
  // Row 1, column 3 lies in the last source column: its right and below-right
  // neighbours are P00, so it is 3/4 of P00 and 1/4 of the pixel below: 85.
  // Row 3 lies in the last source row: below and below-right are P00 (160 at
  // column 1 = mean of 200 and 40 with weights 3/4 and 1/4 from the formula).
  const Pixels expected = {Grey(255, 0),   Grey(255, 50),  Grey(255, 100), Grey(255, 100),
                           Grey(255, 100), Grey(255, 85),  Grey(255, 70),  Grey(255, 85),
                           Grey(255, 200), Grey(255, 120), Grey(255, 40),  Grey(255, 40),
                           Grey(255, 200), Grey(255, 160), Grey(255, 40),  Grey(255, 40)};
  EXPECT_EQ(out, expected);
}

// Scales whose float value lies a little off the fraction they stand for:
// the steps are worked out in single precision, so a third of 9 pixels picks
// 0, 3, 6 (a double division would give the step 383 / 128 and pick 0, 2, 5).
// Every form of every scaling kernel picks the same pixels.
TEST(ScaleStepTest, EveryScalingKernelPicksTheSamePixelsInEveryForm) {
  struct Case {
    const char* name;
    float scale;
    int32_t size;                // source width and height
    std::vector<int32_t> picks;  // the source index of each destination index
    std::vector<uint32_t> ramp;  // 10 x the source position, from a ramp of 10 per pixel
  };
  const Case cases[] = {
      {"1/3", 1.0f / 3.0f, 9, {0, 3, 6}, {0, 30, 60}},
      {"2/3", 2.0f / 3.0f, 6, {0, 1, 3, 4}, {0, 15, 30, 45}},
      {"0.2", 0.2f, 10, {0, 5}, {0, 50}},
      {"0.4", 0.4f, 10, {0, 2, 5, 7}, {0, 25, 50, 75}},
      {"0.8", 0.8f, 10, {0, 1, 2, 3, 5, 6, 7, 8}, {0, 12, 25, 37, 50, 62, 75, 87}},
      {"0.1", 0.1f, 20, {0, 10}, {0, 100}},
  };
  using Kernel = void (*)(uint32_t*, int32_t, int32_t, const uint32_t*, int32_t, int32_t, float, float);
  struct Form {
    const char* name;
    Kernel nearest;
    Kernel bilinear;
  };
  std::vector<Form> forms = {{"plain", tev::plain::ScaleNearest, tev::plain::ScaleBilinear}};
#if TEV_HAVE_X86_SIMD
  if (tev::DetectSimdLevel() >= tev::SimdLevel::Sse2)
    forms.push_back({"sse2", tev::sse2::ScaleNearest, tev::sse2::ScaleBilinear});
  if (tev::DetectSimdLevel() >= tev::SimdLevel::Avx2)
    forms.push_back({"avx2", tev::avx2::ScaleNearest, tev::avx2::ScaleBilinear});
#endif
  const uint32_t untouched = 0x12345678;
  for (const Case& c : cases) {
    const int32_t n = c.size;
    const size_t count = c.picks.size();
    // Green is 10 x the row, blue 10 x the column.
    Pixels source;
    for (int32_t row = 0; row < n; ++row)
      for (int32_t column = 0; column < n; ++column)
        source.push_back(0xFF000000u | uint32_t(10 * row) << 8 | 10 * column);
    // The destination has room for the whole source: only count x count is written.
    Pixels nearest(size_t(n) * n, untouched), bilinear(size_t(n) * n, untouched);
    for (size_t i = 0; i < count; ++i)
      for (size_t j = 0; j < count; ++j) {
        nearest[i * n + j] = 0xFF000000u | uint32_t(10 * c.picks[i]) << 8 | uint32_t(10 * c.picks[j]);
        bilinear[i * n + j] = 0xFF000000u | c.ramp[i] << 8 | c.ramp[j];
      }
    for (const Form& form : forms) {
      Pixels out(size_t(n) * n, untouched);
      form.nearest(out.data(), n, n, source.data(), n, n, c.scale, c.scale);
      EXPECT_EQ(out, nearest) << form.name << " nearest " << c.name;
      out.assign(out.size(), untouched);
      form.bilinear(out.data(), n, n, source.data(), n, n, c.scale, c.scale);
      EXPECT_EQ(out, bilinear) << form.name << " bilinear " << c.name;
    }
    // The 8-bit kernel (one form) along a row and down a column.
    std::vector<uint8_t> row(n), out8(n, 0xEE), expected8(n, 0xEE);
    for (int32_t i = 0; i < n; ++i) row[i] = uint8_t(10 * i);
    for (size_t i = 0; i < count; ++i) expected8[i] = uint8_t(c.ramp[i]);
    tev::ScaleBilinear8(out8.data(), n, 1, row.data(), n, 1, c.scale, 1.0f);
    EXPECT_EQ(out8, expected8) << "8-bit across " << c.name;
    out8.assign(n, 0xEE);
    tev::ScaleBilinear8(out8.data(), 1, n, row.data(), 1, n, 1.0f, c.scale);
    EXPECT_EQ(out8, expected8) << "8-bit down " << c.name;
  }
}

TEST(ScaleBilinear8Test, NeighboursOutsideTheSourceFadeToZero) {
  const std::vector<uint8_t> source = {200, 100};
  std::vector<uint8_t> out(8, 0xEE);
  tev::ScaleBilinear8(out.data(), 4, 2, source.data(), 2, 1, 2.0f, 2.0f);
  EXPECT_EQ(out, (std::vector<uint8_t>{200, 150, 100, 50, 100, 75, 50, 25}));
}

TEST_F(PixelKernelsTest, WaveDistort) {
  // Source 6 x 2, pixel = 10 x row + column; destination starts at 0xEE.
  Pixels source(12);
  for (uint32_t i = 0; i < 12; ++i) source[i] = (i / 6) * 10 + i % 6;
  struct Case {
    const char* name;
    float phase, undulateX, undulateY;
    Pixels expected;
  };
  const uint32_t k = 0xEE;
  const Case cases[] = {
      {"both undulations 0 copy the source", 0.3f, 0, 0, source},
      // ax = trunc(2 x 10 x 0.1) = 2; phase index trunc(0.2505 x 511) = 128:
      // dx(0) = (65536 x 2) >> 16 = 2, dx(1) = (65531 x 2) >> 16 = 1.
      {"horizontal wave", 0.2505f, 10, 0, {2, 3, 4, 5, k, k, 11, 12, 13, 14, 15, k}},
      // Phase index 384: dx = -2 for both rows (the shift floors -1.9999).
      {"horizontal wave to the right", 0.7515f, 10, 0, {k, k, 0, 1, 2, 3, k, k, 10, 11, 12, 13}},
      // ay = trunc(6 x 1 x 0.1) = 0: no vertical wave, a copy.
      {"vertical amplitude truncated to 0", 0.2505f, 0, 1, source},
      // ay = trunc(6 x 2 x 0.1) = 1: dy(0) = 1, dy(1..5) = 0 (entries 129..133 are below 65536).
      {"vertical wave", 0.2505f, 0, 2, {10, 1, 2, 3, 4, 5, k, 11, 12, 13, 14, 15}},
      // Amplitudes far beyond 32-bit products: row 0 (sine 0) is copied,
      // row 1 moves out of range everywhere.
      {"huge amplitude", 0.0f, 1e8f, 0, {0, 1, 2, 3, 4, 5, k, k, k, k, k, k}},
      {"amplitude beyond every integer", 0.0f, 1e30f, 0, {0, 1, 2, 3, 4, 5, k, k, k, k, k, k}},
  };
  for (const Case& c : cases) {
    Pixels out(12, k);
    tev::WaveDistort(out.data(), 6, 2, source.data(), 6, 2, c.phase, c.undulateX, c.undulateY);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(FillRect32Test, FillsTheRectangleClippedToTheBlock) {
  struct Case {
    TevRect rect;
    Pixels expected;
  };
  const uint32_t c = 0xABCDEF01;
  const Case cases[] = {
      {{1, 0, 3, 1}, {0, c, c, 0, 0, 0, 0, 0}},
      {{-5, 1, 99, 9}, {0, 0, 0, 0, c, c, c, 0}},  // clipped to the 3 x 2 block (pitch 4)
      {{2, 0, 2, 2}, Pixels(8, 0)},                // empty
      {{3, 2, 1, 0}, Pixels(8, 0)},                // reversed
  };
  for (const Case& test : cases) {
    Pixels pixels(8, 0);
    tev::FillRect32(pixels.data(), test.rect, c, 4, 3, 2);
    EXPECT_EQ(pixels, test.expected);
  }
}

TEST(CopyRect32Test, CopiesWhatTheSourceHoldsFromItsPosition) {
  Pixels source(4 * 2);
  for (uint32_t i = 0; i < 8; ++i) source[i] = i + 1;
  struct Case {
    const char* name;
    int32_t x, y;
    Pixels expected;  // destination 3 x 3, pitch 3, starting at 0
  };
  const Case cases[] = {
      {"a source wider but shorter copies only its rows", 0, 0, {1, 2, 3, 5, 6, 7, 0, 0, 0}},
      {"from a position near the right edge", 2, 1, {7, 8, 0, 0, 0, 0, 0, 0, 0}},
      {"from a position past the source", 4, 0, Pixels(9, 0)},
      {"from a negative position", -1, 0, Pixels(9, 0)},
  };
  for (const Case& c : cases) {
    Pixels destination(9, 0);
    tev::CopyRect32(destination.data(), 3, 3, 3, source.data(), c.x, c.y, 4, 2, 4);
    EXPECT_EQ(destination, c.expected) << c.name;
  }
  Pixels run(8, 0);
  tev::CopyPixels32(run.data(), source.data(), 4, 2);
  EXPECT_EQ(run, source);
}

}  // namespace
