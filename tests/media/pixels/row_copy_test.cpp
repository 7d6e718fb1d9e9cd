/*
 * Checks the row copy helpers on tiny hand-made buffers, one call each: a strided block copy from
 * a source offset, and three copies that reverse row order, for bytes, padded 24-bit rows and
 * 32-bit pixels.
 */
#include "media/pixels/row_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RowCopyTest, CopyBlockBytesTakesOffsetAndStrides) {
  const Bytes source = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // rows of 4
  Bytes destination(6, 0xEE);                                   // rows of 3
  // Rows 0 and 1 read source bytes 1-2 and 5-6, four apart; each third destination byte keeps
  // 0xEE.
  tev::CopyBlockBytes(destination.data(), 3, 2, 2, source.data(), 1, 4);
  EXPECT_EQ(destination, (Bytes{1, 2, 0xEE, 5, 6, 0xEE}));
}

TEST(RowCopyTest, CopyRowsFlipBytesPutsTheFirstRowLast) {
  const Bytes source = {1, 2, 3, 4, 5, 6};
  Bytes destination(6);
  tev::CopyRowsFlipBytes(destination.data(), source.data(), 2, 3);
  EXPECT_EQ(destination, (Bytes{5, 6, 3, 4, 1, 2}));
}

TEST(RowCopyTest, ConvertRgb24FlipRowsSkipsRowPadding) {
  // Two rows of one pixel, each padded to 4 bytes.
  const Bytes source = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
  std::vector<uint32_t> destination(2);
  tev::ConvertRgb24FlipRows(destination.data(), source.data(), 1, 2, 4);
  // Bytes 4, 5, 6 of the second row become 0xFF060504, lowest byte first, and are written first.
  EXPECT_EQ(destination, (std::vector<uint32_t>{0xFF060504, 0xFF030201}));
}

TEST(RowCopyTest, CopyPixelsFlipRows) {
  const std::vector<uint32_t> source = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> destination(6);
  tev::CopyPixelsFlipRows(destination.data(), source.data(), 3, 2);
  EXPECT_EQ(destination, (std::vector<uint32_t>{4, 5, 6, 1, 2, 3}));
}

}  // namespace
