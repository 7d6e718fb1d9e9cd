/*
 * Tests sys::ByteReader and sys::ByteWriter. They read and write little-endian fields at any
 * offset. A field not wholly inside the view reads zero, and a write that would not fit is
 * refused. Offsets whose sum with the length would overflow 64 bits are covered, as are null and
 * empty views, bounded copies and sub-views.
 */
#include "sys/byte_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Eight bytes whose little-endian reads are easy to tell apart.
constexpr std::array<uint8_t, 8> Bytes = {0x01, 0x02, 0x03, 0x04, 0x85, 0x86, 0x87, 0x88};

TEST(ByteReaderTest, ReadsLittleEndianFieldsThatLieInside) {
  const sys::ByteReader reader(Bytes);
  EXPECT_EQ(reader.u8(7), 0x88);
  EXPECT_EQ(reader.u16(0), 0x0201);
  // The top byte of a little-endian read comes from the highest offset, here 0x88.
  EXPECT_EQ(reader.u16(6), 0x8887) << "the last two bytes";
  EXPECT_EQ(reader.u32(0), 0x04030201u);
  EXPECT_EQ(reader.u32(4), 0x88878685u) << "the last four bytes";
  // The top byte 0x88 has its high bit set, so the signed read is negative.
  EXPECT_EQ(reader.i32(4), static_cast<int32_t>(0x88878685u));
  EXPECT_EQ(reader.u32BigEndian(0), 0x01020304u);
  // Offset 1 reads bytes 02 03 04 85, giving 0x85040302.
  EXPECT_EQ(reader.u32(1), 0x85040302u) << "any alignment";
}

TEST(ByteReaderTest, AFieldNotWhollyInsideReadsZero) {
  const sys::ByteReader reader(Bytes);
  struct Case {
    const char* name;
    uint64_t offset;
  };
  // UINT64_MAX - 1 plus a four-byte length overflows to 2, which must still count as outside.
  const Case cases[] = {
      {"crossing the end", 5},
      {"at the end", 8},
      {"past the end", 9},
      {"an offset that would wrap with the length", UINT64_MAX - 1},
      {"the largest offset", UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.u32(c.offset), 0u) << c.name;
    EXPECT_EQ(reader.u32BigEndian(c.offset), 0u) << c.name;
    EXPECT_FALSE(reader.fits(c.offset, 4)) << c.name;
  }
  EXPECT_EQ(reader.u16(7), 0) << "one byte short";
  EXPECT_EQ(reader.u8(8), 0);
  // A zero-length field at offset 8 lies inside an eight-byte view.
  EXPECT_TRUE(reader.fits(8, 0)) << "nothing at the end fits";
  EXPECT_FALSE(reader.fits(0, UINT64_MAX));
}

TEST(ByteReaderTest, EmptyAndNullViewsReadNothing) {
  const sys::ByteReader empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.u8(0), 0);
  const sys::ByteReader null(nullptr, 16);
  EXPECT_EQ(null.size(), 0u) << "a null pointer has no bytes, whatever size is given";
  EXPECT_EQ(null.u32(0), 0u);
}

TEST(ByteReaderTest, CopiesAndSubViewsAreBounded) {
  const sys::ByteReader reader(Bytes);
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(reader.copy(4, out, sizeof(out)));
  EXPECT_EQ(out[0], 0x85);
  EXPECT_EQ(out[3], 0x88);
  EXPECT_FALSE(reader.copy(6, out, sizeof(out)));
  // The refused copy zeroes all four destination bytes.
  EXPECT_EQ(out[0], 0) << "a refused copy leaves zeros, not the bytes of an earlier read";
  EXPECT_EQ(out[3], 0);

  const sys::ByteReader tail = reader.sub(4, 4);
  EXPECT_EQ(tail.size(), 4u);
  EXPECT_EQ(tail.u32(0), 0x88878685u);
  EXPECT_EQ(tail.u8(4), 0) << "a sub-view ends where it was cut";
  // Four bytes from offset 6 would pass the end, so the sub-view is empty.
  EXPECT_EQ(reader.sub(6, 4).size(), 0u);
  EXPECT_EQ(reader.sub(UINT64_MAX, 1).size(), 0u);
}

TEST(ByteWriterTest, WritesLittleEndianFieldsThatFit) {
  std::vector<uint8_t> bytes(8, 0);
  sys::ByteWriter writer(bytes);
  EXPECT_TRUE(writer.putU32(0, 0x04030201u));
  EXPECT_TRUE(writer.putU16(4, 0x0605));
  EXPECT_TRUE(writer.putU8(6, 0x07));
  // -2 is written as FE FF FF FF, over the earlier 0x0605 and 0x07.
  EXPECT_TRUE(writer.putI32(4, -2)) << "the last four bytes";
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(sys::ByteReader(bytes).i32(4), -2);
}

TEST(ByteWriterTest, AWriteThatWouldNotFitWritesNothing) {
  std::vector<uint8_t> bytes(8, 0xAA);
  sys::ByteWriter writer(bytes);
  for (uint64_t offset : {uint64_t{5}, uint64_t{8}, UINT64_MAX - 1, UINT64_MAX})
    EXPECT_FALSE(writer.putU32(offset, 0x11223344u)) << offset;
  const uint8_t block[3] = {1, 2, 3};
  EXPECT_FALSE(writer.putBytes(6, block, sizeof(block)));
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0xAA)) << "no byte of a refused write lands";
  EXPECT_TRUE(writer.putBytes(8, nullptr, 0)) << "nothing at the end fits";

  // A null pointer makes an empty writer whatever size is given.
  sys::ByteWriter null(nullptr, 8);
  EXPECT_EQ(null.size(), 0u);
  EXPECT_FALSE(null.putU8(0, 1));
}

}  // namespace
