/*
 * Tests ReadBmpTga, which turns uncompressed BMP and TGA files built by the image fixtures into
 * buffers of 32-bit pixels, top row first, with blue in the low byte. Each decoding case goes
 * through Read, which expects success and flattens the buffer for comparison with a literal pixel
 * list. The refusal table damages one field of an otherwise readable file and checks three things:
 * the returned false, the record reset to no pixels and width 0, and the two lines written to the
 * captured debug output.
 */
#include "media/image/bmp_tga.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "media/image/image_fixtures.h"
#include "support/capture.h"

namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

// Expects success, reports the size through the optional pointers and returns the pixels as stored
// in the buffer. With no pixel block it returns an empty list, so the caller's comparison fails
// instead of reading through a null pointer.
Pixels Read(const Bytes& file, int32_t* width = nullptr, int32_t* height = nullptr) {
  tev::ScopedPixelBuffer image;
  EXPECT_TRUE(tev::ReadBmpTga(image.get(), file));
  if (width) *width = image->width;
  if (height) *height = image->height;
  if (!image->pixels) return {};
  // byteSize counts bytes, four per pixel, so a 3x2 image must report 24.
  EXPECT_EQ(image->byteSize, image->width * image->height * 4);
  return Pixels(image->pixels, image->pixels + image->width * image->height);
}

// Three 24-bit pixels take 9 bytes and are padded to 12, a multiple of 4. The second stored row
// comes out first: its bytes 10, 11, 12 are read as B, G, R and become 0xFF0C0B0A, with alpha
// forced to 0xFF.
TEST(BmpTgaTest, Bmp24ThreeWideSkipsThreePaddingBytesAndFlipsRows) {
  // Stored bottom row first; each row 9 pixel bytes and 3 padding bytes.
  const Bytes rows = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,  // bottom
                      10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
  int32_t width = 0, height = 0;
  EXPECT_EQ(Read(fixtures::MakeBmp(3, 2, 24, rows), &width, &height),
            (Pixels{0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110, 0xFF030201, 0xFF060504, 0xFF090807}));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
}

// Each 8-bit row of 3 indices is padded to 4 bytes; the sixth argument (0) is the compression
// method, as the run-length refusal below shows with 1.
TEST(BmpTgaTest, Bmp8MapsThroughTheColourTableWithPadding) {
  const Bytes palette = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};  // two entries: B, G, R, 0
  const Bytes rows = {1, 0, 5, 0xEE,                                 // bottom; index 5 is past the table
                      0, 1, 1, 0xEE};
  // The top output row is the stored row 0, 1, 1 and the bottom is 1, 0, 5. Index 5 lies outside
  // the two-entry table and comes out as opaque black, 0xFF000000.
  EXPECT_EQ(Read(fixtures::MakeBmp(3, 2, 8, rows, palette, 0, 2)),
            (Pixels{0xFF302010, 0xFF605040, 0xFF605040, 0xFF605040, 0xFF302010, 0xFF000000}));
}

TEST(BmpTgaTest, Bmp32KeepsAlphaAndNegativeHeightIsTopDown) {
  // The fourth byte of each 32-bit pixel is alpha and is kept, so 0 stays transparent here and is
  // not forced to 0xFF.
  const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0x80};
  EXPECT_EQ(Read(fixtures::MakeBmp(1, 2, 32, rows)), (Pixels{0x80060504, 0x00030201}));
  // A negative height means the rows are stored top first, so the order is not flipped.
  EXPECT_EQ(Read(fixtures::MakeBmp(1, -2, 32, rows)), (Pixels{0x00030201, 0x80060504}));
  // Bit-field masks at 32 bits: the pixels are read as stored.
  EXPECT_EQ(Read(fixtures::MakeBmp(1, 2, 32, rows, {}, 3)), (Pixels{0x80060504, 0x00030201}));
}

// An 8-bit grey byte is repeated into B, G and R with alpha 0xFF. Rows are stored bottom first, so
// 1, 2 and 3, 4 come out as 3, 4, 1, 2. 24-bit rows have no padding, and 32-bit pixels keep their
// alpha byte (0x08 here).
TEST(BmpTgaTest, TgaDepths) {
  struct Case {
    const char* name;
    Bytes file;
    Pixels expected;
  };
  const Case cases[] = {
      {"8-bit grey without colour map",
       fixtures::MakeTga(2, 2, 8, {1, 2, 3, 4}),
       {0xFF030303, 0xFF040404, 0xFF010101, 0xFF020202}},
      {"24-bit rows without padding",
       fixtures::MakeTga(3, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {0xFF030201, 0xFF060504, 0xFF090807}},
      {"32-bit rows bottom-up", fixtures::MakeTga(1, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8}), {0x08070605, 0x04030201}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.file), c.expected) << c.name;
}

// The pixels follow the image ID field, and bit 5 of the image descriptor
// puts the first stored row at the top; the other descriptor bits (alpha
// depth) change nothing. Rows below: top 0x04030201, bottom 0x08070605.
TEST(BmpTgaTest, TgaIdFieldAndRowOrder) {
  const Bytes bottomUp = {5, 6, 7, 8, 1, 2, 3, 4};
  const Bytes topDown = {1, 2, 3, 4, 5, 6, 7, 8};
  // The reader skips these ID bytes; their contents never reach the pixels.
  const Bytes id = {'m', 'a', 's', 'k', 0xFF};
  const Pixels expected = {0x04030201, 0x08070605};
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"an ID field", fixtures::MakeTga(1, 2, 32, bottomUp, id)},
      {"an ID field of 255 bytes", fixtures::MakeTga(1, 2, 32, bottomUp, Bytes(255, 0xEE))},
      {"top-left origin", fixtures::MakeTga(1, 2, 32, topDown, {}, 0x20)},
      {"top-left origin with 8 alpha bits", fixtures::MakeTga(1, 2, 32, topDown, {}, 0x28)},
      {"bottom-left origin with 8 alpha bits", fixtures::MakeTga(1, 2, 32, bottomUp, {}, 0x08)},
      {"both", fixtures::MakeTga(1, 2, 32, topDown, id, 0x28)},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.file), expected) << c.name;
  // 8-bit grey and 24 bits likewise.
  EXPECT_EQ(Read(fixtures::MakeTga(2, 2, 8, {1, 2, 3, 4}, id, 0x20)),
            (Pixels{0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404}));
  EXPECT_EQ(Read(fixtures::MakeTga(1, 2, 24, {1, 2, 3, 4, 5, 6}, {7}, 0x20)), (Pixels{0xFF030201, 0xFF060504}));
}

// Every refusal writes the reader's own text, leaves no pixel block and
// keeps the record (which belongs to the caller).
TEST(BmpTgaTest, Refusals) {
  // A readable 2x2 24-bit TGA (12 pixel bytes) that each case changes in one place: byte 0 is the
  // ID length, byte 1 the colour-map type, byte 2 the image type and byte 16 the pixel depth.
  const Bytes tga = fixtures::MakeTga(2, 2, 24, Bytes(12, 1));
  // Takes the file by value, so every case starts from the unchanged tga.
  auto withByte = [](Bytes file, size_t at, uint8_t value) {
    file[at] = value;
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* text;
    const char* reason;
  };
  // The 17-byte case is one byte short of the 18-byte TGA header. An ID length of 1 moves the
  // pixels one byte later, so the last one runs past the end. Byte 14 of a BMP is the size of the
  // information header, and 12 asks for the core form.
  const Case cases[] = {
      {"TGA with a colour map", withByte(tga, 1, 1), "err : match / tga index color", "colour-mapped"},
      {"TGA with a colour map and colour-mapped type", withByte(withByte(tga, 1, 1), 2, 1),
       "err : match / tga index color", "colour-mapped"},
      {"colour-mapped TGA type without a map", withByte(tga, 2, 1), "err : load memory / bloken?", "image type 1"},
      {"run-length true-colour TGA", withByte(tga, 2, 10), "err : load memory / bloken?", "image type 10"},
      {"run-length grey TGA", withByte(tga, 2, 11), "err : load memory / bloken?", "image type 11"},
      {"run-length colour-mapped TGA", withByte(tga, 2, 9), "err : load memory / bloken?", "image type 9"},
      {"Huffman-coded TGA", withByte(tga, 2, 32), "err : load memory / bloken?", "image type 32"},
      {"16-bit TGA", withByte(tga, 16, 16), "err : load memory / bloken?", "16 bits per pixel"},
      {"TGA pixels cut short", Bytes(tga.begin(), tga.end() - 1), "err : load memory / bloken?", "past the end"},
      {"TGA pixels cut short by its ID field", withByte(tga, 0, 1), "err : load memory / bloken?", "past the end"},
      {"TGA header cut short", Bytes(tga.begin(), tga.begin() + 17), "err : load memory / bloken?", "too short"},
      {"zero-sized TGA", fixtures::MakeTga(0, 2, 24, {}), "err : load memory / bloken?", "image size 0x2"},
      {"JPEG without JFIF segment",
       {0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10, 'E', 'x', 'i', 'f', 0, 0, 1, 0, 1, 0, 24, 0, 1},
       "err : load memory / bloken?",
       "past the end"},
      {"4-bit BMP", fixtures::MakeBmp(2, 2, 4, Bytes(8, 0)), "err : load memory / bloken?", "4 bits per pixel"},
      {"run-length BMP", fixtures::MakeBmp(2, 2, 8, Bytes(8, 0), Bytes(1024, 0), 1), "err : load memory / bloken?",
       "compression method 1"},
      {"BMP pixels cut short", fixtures::MakeBmp(3, 2, 24, Bytes(12 + 8, 0)), "err : load memory / bloken?",
       "past the end"},
      {"BMP with a core header", withByte(fixtures::MakeBmp(1, 1, 24, Bytes(4, 0)), 14, 12),
       "err : load memory / bloken?", "information header of 12 bytes"},
      {"BMP of negative width", fixtures::MakeBmp(-1, 1, 24, Bytes(4, 0)), "err : load memory / bloken?",
       "image size -1x1"},
      {"BMP of the most negative height", fixtures::MakeBmp(1, INT32_MIN, 24, Bytes(4, 0)),
       "err : load memory / bloken?", "image size 1x2147483648"},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    // Starts from a 5x5 record with a byte size, so a refusal shows that it cleared the width and
    // left pixels null; the record itself belongs to the test.
    tev::PixelBuffer record{5, 5, nullptr, 100};
    EXPECT_FALSE(tev::ReadBmpTga(&record, c.file)) << c.name;
    EXPECT_EQ(record.pixels, nullptr) << c.name;
    EXPECT_EQ(record.width, 0) << c.name;
    // The reader's text must appear as a whole line ending in a newline, while the reason only has
    // to appear somewhere in the capture.
    EXPECT_NE(capture.text().find(std::string(c.text) + "\n"), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_NE(capture.text().find(c.reason), std::string::npos) << c.name << ": " << capture.text();
  }
}

}  // namespace
