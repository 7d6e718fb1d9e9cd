/*
 * Tests the GE decoder: GeReadHeader for the header fields, GeDecodeImage into a fresh buffer, and
 * GeDecodePixels into a caller's destination, for each packing method that MakeGe can write.
 * Method 0 holds raw pixels, 1 holds four planes, 2 holds chroma per 2x2 block plus luma, and 3
 * holds row-filtered pixels. The fixture forces the plain pixel kernels, so every expected value
 * comes from the reference forms. The refusal cases break one size in a valid file and look for
 * the decoder's log line in the captured output.
 */
#include "media/image/ge_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "media/image/image_fixtures.h"
#include "media/pixels/simd_level.h"
#include "support/capture.h"

namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

// Decodes with the plain forms (the reference) into a fresh buffer.
class GeImageTest : public ::testing::Test {
 protected:
  // Must pair with TearDown, which puts the normal kernel choice back so later tests are not left
  // on the plain forms.
  void SetUp() override { tev::ForcePlainPixelKernels(true); }
  void TearDown() override { tev::ForcePlainPixelKernels(false); }

  // Expects success and flattens the pixels. An empty result stands for a decode that left no
  // pixel block.
  Pixels Decode(const Bytes& file) {
    tev::ScopedPixelBuffer image;
    EXPECT_TRUE(tev::GeDecodeImage(file, scratch_, image.get()));
    if (!image->pixels) return {};
    return Pixels(image->pixels, image->pixels + image->width * image->height);
  }

  // 1 MiB of scratch shared by every decode in a test. RefusesTooSmallDestinationOrScratch shows
  // that a decode fails when the scratch is smaller than the unpacked data.
  Bytes scratch_ = Bytes(1 << 20);
};

TEST_F(GeImageTest, ReadsTheHeader) {
  // The last argument sets the header size to 40. The position 10, 20 checked below is what the
  // fixture writes, and the display size follows the picture size.
  const Bytes file = fixtures::MakeGe(3, 2, 0, Bytes(3 * 2 * 4, 0), nullptr, 40);
  tev::GeHeader header;
  ASSERT_TRUE(tev::GeReadHeader(file, &header));
  EXPECT_EQ(header.headerSize, 40);
  EXPECT_EQ(header.x, 10);
  EXPECT_EQ(header.y, 20);
  EXPECT_EQ(header.width, 3u);
  EXPECT_EQ(header.height, 2u);
  EXPECT_EQ(header.displayWidth, 3u);
  EXPECT_EQ(header.displayHeight, 2u);
  EXPECT_EQ(header.method, 0);
}

TEST_F(GeImageTest, Method0CopiesRawPixelsAndUnknownMethodsReadAs0) {
  // Four bytes per pixel, read little-endian: 1, 2, 3, 4 becomes 0x04030201. Method 7 gives the
  // same result as method 0.
  const Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (uint16_t method : {0, 7}) {
    EXPECT_EQ(Decode(fixtures::MakeGe(2, 2, method, raw)), (Pixels{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}))
        << method;
  }
}

TEST_F(GeImageTest, Method1InterleavesThePlanes) {
  // One pixel from the four bytes A, R, G, B.
  EXPECT_EQ(Decode(fixtures::MakeGe(1, 1, 1, {0x11, 0x22, 0x33, 0x44})), Pixels{0x11223344});
  // Planes longer than the picture: pixel i takes byte i of each plane.
  const Bytes planes = {0xA0, 0xA1, 0xA2, 0, 0xB0, 0xB1, 0xB2, 0, 0xC0, 0xC1, 0xC2, 0, 0xD0, 0xD1, 0xD2, 0};
  // Each plane is a quarter of the data, 4 bytes here, so the fourth byte of each plane belongs to
  // no pixel and is ignored.
  EXPECT_EQ(Decode(fixtures::MakeGe(3, 1, 1, planes)), (Pixels{0xA0B0C0D0, 0xA1B1C1D1, 0xA2B2C2D2}));
}

// With 16 bytes of data the planes are A = 1..4, R = 5..8, G = 9..12 and B = 13..16, so pixel 0
// becomes 0x0105090D.
TEST_F(GeImageTest, Method1HonoursTheDestinationPitch) {
  const Bytes file = fixtures::MakeGe(2, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Pixels target(3 * 2, 0xDEADBEEF);
  // The destination is given as pointer, width, height and pitch in pixels. It is 3 wide, so its
  // third column lies outside the 2-wide picture and must keep 0xDEADBEEF.
  ASSERT_TRUE(tev::GeDecodePixels(file, {target.data(), 3, 2, 3}, scratch_));
  EXPECT_EQ(target, (Pixels{0x0105090D, 0x02060A0E, 0xDEADBEEF, 0x03070B0F, 0x04080C10, 0xDEADBEEF}));
}

TEST_F(GeImageTest, Method2ConvertsYcbcrWithFloorsAndClamps) {
  // Three blocks of a 6x2 picture. Block 0: Cb -128 (B floors to -226 and
  // clamps at 0, G gains 43); block 1: Cr 127 (R gains 177 and clamps at 255,
  // G loses 89); block 2: Cb 1, Cr -1 (R = Y + floor(-179 / 128) = Y - 2).
  const Bytes cb = {0x80, 0x00, 0x01};
  const Bytes cr = {0x00, 0x7F, 0xFF};
  const Bytes luma = {0,  10, 255, 100, 100, 100,   // row 0
                      20, 30, 0,   50,  200, 255};  // row 1
  Bytes planes = cb;
  fixtures::Append(planes, cr);
  fixtures::Append(planes, luma);
  const Pixels expected = {
      0xFF002B00, 0xFF0A3500, 0xFFFFA6FF, 0xFFFF0B64, 0xFF626465, 0xFF626465,
      0xFF143F00, 0xFF1E4900, 0xFFB10000, 0xFFE30032, 0xFFC6C8C9, 0xFFFDFFFF,
  };
  EXPECT_EQ(Decode(fixtures::MakeGe(6, 2, 2, planes)), expected);
}

TEST_F(GeImageTest, Method2LeavesAnOddLastColumnAndRowUnwritten) {
  // 3x3: one block; (3 * 3) / 4 = 2 bytes per chroma plane.
  Bytes planes = {0, 0, 0, 0};
  fixtures::Append(planes, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Bytes file = fixtures::MakeGe(3, 3, 2, planes);
  // Only the 2x2 block at the top left is written: luma 1, 2, 4 and 5 land there, and every other
  // pixel keeps 0x12345678.
  Pixels target(9, 0x12345678);
  ASSERT_TRUE(tev::GeDecodePixels(file, {target.data(), 3, 3, 3}, scratch_));
  EXPECT_EQ(target, (Pixels{0xFF010101, 0xFF020202, 0x12345678, 0xFF040404, 0xFF050505, 0x12345678, 0x12345678,
                            0x12345678, 0x12345678}));
}

// Flattens per-pixel byte groups into one row block payload.
Bytes PixelBytes(std::initializer_list<std::initializer_list<uint8_t>> pixels) {
  Bytes out;
  for (auto pixel : pixels) out.insert(out.end(), pixel);
  return out;
}

TEST_F(GeImageTest, Method3RowFilters32Bit) {
  // Rows: left, up, average, raw (2 pixels of B, G, R, A each).
  const Bytes rows = PixelBytes({{10, 20, 30, 40},
                                 {1, 2, 3, 50},  // left: the second is left - stored
                                 {5, 5, 5, 5},
                                 {20, 0, 0, 0},  // up: above - stored, alpha included
                                 {1, 1, 1, 1},
                                 {3, 0, 20, 0},  // average: floor((above + left) / 2) - stored
                                 {7, 8, 9, 10},
                                 {11, 12, 13, 14}});
  // Filter codes per row: 1 left, 2 up, 4 average, 0 raw. For row 0, the first pixel is copied as
  // 0x281E140A. The second is left minus stored: 10 - 1 = 9, 20 - 2 = 0x12, 30 - 3 = 0x1B, and 40
  // - 50 wraps to 0xF6, giving 0xF61B1209.
  const Bytes block = fixtures::RowPredictedBlock(2, 4, 32, {1, 2, 4, 0}, rows);
  const Pixels expected = {0x281E140A, 0xF61B1209, 0x23190F05, 0xF61B12F5,
                           0x01010101, 0x7BFA0978, 0x0A090807, 0x0E0D0C0B};
  EXPECT_EQ(Decode(fixtures::MakeGe(2, 4, 3, block)), expected);
}

TEST_F(GeImageTest, Method3FirstRowReadsZerosAbove) {
  struct Case {
    uint8_t filter;
    Pixels expected;
  };
  // Stored pixels (10, 10, 10, 10) and (1, 2, 3, 4).
  const Case cases[] = {
      {2, {0xF6F6F6F6, 0xFCFDFEFF}},  // up: 0 - stored
      {4, {0x0A0A0A0A, 0x01020304}},  // average: first copied, then (0 + 10) >> 1 - stored
      {8, {0x0A0A0A0A, 0x04030201}},  // none of bits 0 to 2: raw
  };
  // Up on the first row subtracts from zero: 0 - 1 = 0xFF, so (1, 2, 3, 4) becomes 0xFCFDFEFF.
  // Filter 8 sets none of bits 0 to 2 and leaves the bytes raw.
  for (const Case& c : cases) {
    const Bytes block = fixtures::RowPredictedBlock(2, 1, 32, {c.filter}, PixelBytes({{10, 10, 10, 10}, {1, 2, 3, 4}}));
    EXPECT_EQ(Decode(fixtures::MakeGe(2, 1, 3, block)), c.expected) << int(c.filter);
  }
}

TEST_F(GeImageTest, Method3RowFilters24BitGiveOpaquePixels) {
  const Bytes rows = PixelBytes({{10, 20, 30}, {5, 5, 5}, {1, 2, 3}, {3, 10, 0}});
  // Row 1 uses average. Its first pixel is copied, and the second is floor((above + left) / 2) -
  // stored: (5 + 1) / 2 - 3 = 0, (15 + 2) / 2 - 10 wraps to 0xFE, and (25 + 3) / 2 - 0 = 0x0E,
  // giving 0xFF0EFE00 with alpha forced.
  const Bytes block = fixtures::RowPredictedBlock(2, 2, 24, {1, 4}, rows);
  EXPECT_EQ(Decode(fixtures::MakeGe(2, 2, 3, block)), (Pixels{0xFF1E140A, 0xFF190F05, 0xFF030201, 0xFF0EFE00}));
}

TEST_F(GeImageTest, Method3BlockSmallerThanThePictureWritesItsRowsOnly) {
  // A 1x1 block in a 2x1 picture: only the first pixel is written, and the second reads 0 in the
  // fresh buffer.
  const Bytes block = fixtures::RowPredictedBlock(1, 1, 32, {0}, {1, 2, 3, 4});
  EXPECT_EQ(Decode(fixtures::MakeGe(2, 1, 3, block)), (Pixels{0x04030201, 0}));
}

// Refusals: each case breaks one size of a valid file; nothing is read or
// written outside the buffers (the sanitizer build checks that) and a line
// says why.
TEST_F(GeImageTest, RefusesFilesThatBreakTheirSizes) {
  const Bytes planes(4 * 4, 1);
  // A readable 2x2 planar file of 16 data bytes, from which most cases are derived.
  const Bytes valid = fixtures::MakeGe(2, 2, 1, planes);
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* log;
  };
  const Case cases[] = {
      {"too short for the header", [&] { return Bytes(valid.begin(), valid.begin() + 29); }, "too short"},
      {"data block past the end",
       [&] {
         Bytes f = valid;
         // Rewrites the 16-bit field at offset 2 so that the data block it describes runs past the
         // end of the file.
         fixtures::PutU16(f, 2, uint16_t(f.size() - 4));
         return f;
       },
       "past the end"},
      {"zero width", [&] { return fixtures::MakeGe(0, 2, 1, planes); }, "image size 0x2"},
      {"width x height beyond the limit", [&] { return fixtures::MakeGe(0x10000, 0x10000, 1, planes); },
       "image size 65536x65536"},
      {"raw pixels past the end",
       [&] {
         Bytes f = fixtures::MakeGe(2, 2, 0, Bytes(16, 1));
         f.pop_back();
         return f;
       },
       "run past the end"},
      {"unpacked size above 64 MiB",
       [&] {
         Bytes f = valid;
         // The 32-bit field at offset 32 declares the unpacked size, one byte over the 64 MiB
         // limit.
         fixtures::PutU32(f, 32, (64u << 20) + 1);
         return f;
       },
       "above"},
      {"planes too small for the picture", [&] { return fixtures::MakeGe(2, 2, 1, Bytes(15, 1)); }, "too small"},
      {"chroma and luma too small", [&] { return fixtures::MakeGe(2, 2, 2, Bytes(5, 1)); }, "too small"},
      {"row block larger than the picture",
       [&] {
         return fixtures::MakeGe(2, 2, 3, fixtures::RowPredictedBlock(3, 2, 32, {0, 0}, Bytes(24, 1)));
       },
       "larger than the picture"},
      {"row block rows missing",
       [&] {
         // 2x2 pixels at 32 bits need 16 bytes of rows and 15 are given.
         return fixtures::MakeGe(2, 2, 3, fixtures::RowPredictedBlock(2, 2, 32, {0, 0}, Bytes(15, 1)));
       },
       "too small for 2x2 rows"},
      {"stream cut short",
       [&] {
         Bytes f = valid;
         // Cutting the last 3 bytes leaves the declared data block unfinished.
         f.erase(f.end() - 3, f.end());
         return f;
       },
       "stream ends"},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    tev::ScopedPixelBuffer image;
    // Each case builds its file afresh through make, and a refused decode must leave the buffer
    // without pixels.
    EXPECT_FALSE(tev::GeDecodeImage(c.make(), scratch_, image.get())) << c.name;
    EXPECT_EQ(image->pixels, nullptr) << c.name;
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
  }
}

TEST_F(GeImageTest, RefusesTooSmallDestinationOrScratch) {
  const Bytes file = fixtures::MakeGe(2, 2, 1, Bytes(16, 1));
  Pixels target(4);
  testing_support::DebugOutputCapture capture;
  // A destination 1 wide cannot take the 2-wide picture.
  EXPECT_FALSE(tev::GeDecodePixels(file, {target.data(), 1, 2, 1}, scratch_));
  EXPECT_NE(capture.text().find("do not fit the destination"), std::string::npos);
  Bytes smallScratch(15);
  // 15 bytes of scratch is one short of the 16 bytes of planes. The capture keeps both messages,
  // so the second search also sees the first line.
  EXPECT_FALSE(tev::GeDecodePixels(file, {target.data(), 2, 2, 2}, smallScratch));
  EXPECT_NE(capture.text().find("larger than the scratch block"), std::string::npos);
}

}  // namespace
