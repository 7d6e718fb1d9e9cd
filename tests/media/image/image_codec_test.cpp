/*
 * Checks the image decoders against files built in memory: DetectImageKind on leading bytes,
 * DecodePng and DecodeJpeg on good, damaged and oversized input, and DecodeImageFile on one small
 * file of each kind. The fixtures header writes the files, and each decode goes into a
 * ScopedPixelBuffer whose pixels Contents copies out for comparison. Failing cases run under a
 * DebugOutputCapture so that the text each decoder logs can be searched for the reason given.
 */
#include "media/image/image_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/image/image_fixtures.h"
#include "media/image/image_kind.h"
#include "support/capture.h"

namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

// GE starts with the two bytes MakeGe writes for 0x4547, delta files with PGD2 or PGD3, then come
// the PNG signature, FF D8 FF E0 for JPEG and BM; anything else, including PGD4, a JPEG whose
// first segment is FF E1, a single byte or no bytes, falls through to Tga.
TEST(ImageKindTest, FirstBytesInTestOrder) {
  struct Case {
    Bytes bytes;
    tev::ImageKind kind;
  };
  const Case cases[] = {
      {{0x47, 0x45, 0, 0}, tev::ImageKind::Ge},
      {{'P', 'G', 'D', '2'}, tev::ImageKind::Delta},
      {{'P', 'G', 'D', '3', 0}, tev::ImageKind::Delta},
      {{'P', 'G', 'D', '4'}, tev::ImageKind::Tga},
      {{0x89, 'P', 'N', 'G', 0x0D}, tev::ImageKind::Png},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0}, tev::ImageKind::Jpeg},
      {{0xFF, 0xD8, 0xFF, 0xE1, 0}, tev::ImageKind::Tga},  // not the JFIF segment first
      {{'B', 'M', 0}, tev::ImageKind::Bmp},
      {{0, 0, 2}, tev::ImageKind::Tga},
      {{0x47}, tev::ImageKind::Tga},  // too short for any test
      {{}, tev::ImageKind::Tga},
  };
  for (const Case& c : cases) EXPECT_EQ(tev::DetectImageKind(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
}

// Gives an empty vector when the buffer holds no pixels, so refused decodes compare as empty
// instead of reading through a null pointer; otherwise width times height pixels are copied.
Pixels Contents(const tev::PixelBuffer& image) {
  return image.pixels ? Pixels(image.pixels, image.pixels + image.width * image.height) : Pixels{};
}

TEST(ImageCodecTest, PngKeepsAlphaOrGivesOpaquePixels) {
  const Pixels pixels = {0x80FF0000, 0x0000FF00, 0xFF0000FF, 0x12345678, 0xFFFFFFFF, 0x00000000};
  tev::ScopedPixelBuffer rgba;
  ASSERT_TRUE(tev::DecodePng(fixtures::EncodePng(pixels, 3, 2), rgba.get()));
  EXPECT_EQ(rgba->width, 3);
  EXPECT_EQ(rgba->height, 2);
  EXPECT_EQ(Contents(*rgba), pixels);

  tev::ScopedPixelBuffer rgb;
  // Written without alpha, the same pixels must come back with alpha forced to 0xFF: 0x0000FF00
  // becomes 0xFF00FF00 and 0x00000000 becomes 0xFF000000.
  ASSERT_TRUE(tev::DecodePng(fixtures::EncodePng(pixels, 3, 2, false), rgb.get()));
  Pixels opaque = pixels;
  for (uint32_t& p : opaque) p |= 0xFF000000;
  EXPECT_EQ(Contents(*rgb), opaque);
}

TEST(ImageCodecTest, JpegGivesOpaquePixelsTopDown) {
  // A flat top half and a flat bottom half survive compression almost exactly.
  Pixels pixels(16 * 16);
  // An index below 128 means the first 8 of the 16 rows, so the picture is a top band and a bottom
  // band of one colour each.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i < 128 ? 0x00C86432 : 0x00204060;
  // Each pass encodes the same pixels, first in colour and then as one grey component.
  for (bool grey : {false, true}) {
    tev::ScopedPixelBuffer image;
    ASSERT_TRUE(tev::DecodeJpeg(fixtures::EncodeJpeg(pixels, 16, 16, 95, grey), image.get())) << grey;
    ASSERT_EQ(image->width, 16);
    // All four bytes, alpha included, may differ by at most 3, the loss allowed for flat areas at
    // quality 95.
    auto near = [](uint32_t a, uint32_t b) {
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
      return true;
    };
    // The grey encoder keeps only the low byte of each pixel, so the bands become 0x32 and 0x60
    // and must decode to 0xFF323232 and 0xFF606060.
    const uint32_t top = grey ? 0xFF323232 : 0xFFC86432, bottom = grey ? 0xFF606060 : 0xFF204060;
    // Pixel 0 is the top-left corner and pixel 255 the bottom-right one, so a picture delivered
    // bottom-up would fail both checks.
    EXPECT_TRUE(near(image->pixels[0], top)) << std::hex << image->pixels[0];
    EXPECT_TRUE(near(image->pixels[255], bottom)) << std::hex << image->pixels[255];
  }
}

// A flat CMYK JPEG as Adobe writes them (inverted samples: 255 is no ink).
Bytes CmykJpeg(const uint8_t cmyk[4], uint32_t side) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer; it is copied into the result and released with free
  // only after the compressor is destroyed.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = info.image_height = side;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row serves every scanline, since every pixel has the same sample.
  std::vector<uint8_t> row(size_t(side) * 4);
  for (uint32_t x = 0; x < side; ++x) std::memcpy(&row[4 * x], cmyk, 4);
  while (info.next_scanline < side) {
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

TEST(ImageCodecTest, JpegCmykBecomesRgb) {
  // Inverted C 255 (no cyan), M 128, Y 0 (full yellow), K 255 (no black): R 255, G 128, B 0.
  const uint8_t cmyk[4] = {255, 128, 0, 255};
  tev::ScopedPixelBuffer image;
  ASSERT_TRUE(tev::DecodeJpeg(CmykJpeg(cmyk, 8), image.get()));
  // The picture is flat, so the first pixel stands for all; alpha must be opaque although CMYK
  // carries none.
  const uint32_t p = image->pixels[0];
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_NEAR(double((p >> 16) & 0xFF), 255, 3);
  EXPECT_NEAR(double((p >> 8) & 0xFF), 128, 3);
  EXPECT_NEAR(double(p & 0xFF), 0, 3);
}

// CRC-32 of PNG chunks, to build a header that libpng accepts.
uint32_t Crc32(const uint8_t* data, size_t size) {
  // The standard reflected CRC-32 (polynomial 0xEDB88320, all-ones start, inverted result) that
  // PNG chunks use.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

Bytes PngWithoutPixels(uint32_t width, uint32_t height) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto big = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(v >> shift));
  };
  big(width);
  big(height);
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace method 0.
  fixtures::Append(file, {8, 6, 0, 0, 0});
  // The CRC covers chunk type and data: 4 + 13 = 17 bytes from offset 12, where IHDR starts.
  big(Crc32(file.data() + 12, 17));
  // An empty data chunk: the header is read up to it.
  const size_t data = file.size();
  fixtures::Append(file, {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  // The chunk length is 0, so its CRC covers only the four type bytes after the length field.
  big(Crc32(file.data() + data + 4, 4));
  return file;
}

TEST(ImageCodecTest, RefusesDamagedAndOversizedFiles) {
  const Pixels pixels(8 * 8, 0xFF808080);
  const Bytes png = fixtures::EncodePng(pixels, 8, 8);
  const Bytes jpeg = fixtures::EncodeJpeg(pixels, 8, 8);
  // Noisy pixels at quality 75 give a long scan, so dropping the last 40 bytes cuts into scan data
  // and not only the end marker.
  const Bytes noisyJpeg = fixtures::EncodeJpeg(fixtures::Noise(5).Pixels(64 * 64), 64, 64, 75);
  Bytes cutWithEnd(noisyJpeg.begin(), noisyJpeg.end() - 40);
  // The same cut with FF D9 put back, so the end marker alone must not make a short scan pass.
  fixtures::Append(cutWithEnd, {0xFF, 0xD9});
  const char* const CutScan = "JPEG image refused: the file ends before its last scan is complete";
  struct Case {
    const char* name;
    bool (*decode)(std::span<const uint8_t>, tev::PixelBuffer*);
    Bytes file;
    const char* log;
  };
  // In the hand-made files each 8 x 8 block takes 6 bits: 8000 x 8000 is 1000 x 1000 blocks and 30
  // bytes cover only 40 of them, while a 16 x 16 picture has four blocks and one byte covers just
  // one.
  const Case cases[] = {
      {"PNG cut short", tev::DecodePng, Bytes(png.begin(), png.begin() + png.size() / 2), "PNG image refused"},
      {"PNG signature only", tev::DecodePng, Bytes(png.begin(), png.begin() + 8), "PNG image refused"},
      {"PNG beyond the size limit", tev::DecodePng, PngWithoutPixels(30000, 30000), "image size 30000x30000"},
      {"JPEG cut in its header", tev::DecodeJpeg, Bytes(jpeg.begin(), jpeg.begin() + 20), "JPEG image refused"},
      {"not a JPEG", tev::DecodeJpeg, Bytes(100, 0x42), "JPEG image refused"},
      // Scan data that ends before the picture is complete, with or without
      // the end marker after it: refused, not filled up with grey.
      {"JPEG cut in its scan", tev::DecodeJpeg, Bytes(noisyJpeg.begin(), noisyJpeg.end() - 40), CutScan},
      {"JPEG cut in its scan, end marker kept", tev::DecodeJpeg, cutWithEnd, CutScan},
      {"142-byte JPEG declaring 8000x8000", tev::DecodeJpeg, fixtures::HandMadeGreyJpeg(8000, 8000, 30, false),
       CutScan},
      {"JPEG without scan data", tev::DecodeJpeg, fixtures::HandMadeGreyJpeg(8000, 8000, 0, false), CutScan},
      {"JPEG with one of its four blocks", tev::DecodeJpeg, fixtures::HandMadeGreyJpeg(16, 16, 1, true), CutScan},
  };
  // Every case must fail, leave no pixels and log text containing the expected message; a fresh
  // capture per case keeps the logs apart.
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    tev::ScopedPixelBuffer image;
    EXPECT_FALSE(c.decode(c.file, image.get())) << c.name;
    EXPECT_EQ(image->pixels, nullptr) << c.name;
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
  }
}

// Complete scan data is read whether or not the end marker follows it.
TEST(ImageCodecTest, ReadsCompleteScansWithOrWithoutTheEndMarker) {
  // Dropping its last two bytes removes only the FF D9 end marker, so the scan stays whole.
  const Bytes noisyJpeg = fixtures::EncodeJpeg(fixtures::Noise(5).Pixels(64 * 64), 64, 64, 75);
  struct Case {
    const char* name;
    Bytes file;
    int32_t width;
    int32_t height;
  };
  // 32 x 8 is four blocks, and 3 bytes hold exactly their 24 bits.
  const Case cases[] = {
      {"hand-made, four blocks and the end marker", fixtures::HandMadeGreyJpeg(32, 8, 3, true), 32, 8},
      {"hand-made, four blocks without the end marker", fixtures::HandMadeGreyJpeg(32, 8, 3, false), 32, 8},
      {"encoded, without the end marker", Bytes(noisyJpeg.begin(), noisyJpeg.end() - 2), 64, 64},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    tev::ScopedPixelBuffer image;
    ASSERT_TRUE(tev::DecodeJpeg(c.file, image.get())) << c.name << ": " << capture.text();
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(capture.text(), "") << c.name;
  }
  // The hand-made blocks are flat mid-grey.
  tev::ScopedPixelBuffer grey;
  ASSERT_TRUE(tev::DecodeJpeg(fixtures::HandMadeGreyJpeg(32, 8, 3, true), grey.get()));
  EXPECT_EQ(Contents(*grey), Pixels(32 * 8, 0xFF808080u));
}

TEST(ImageCodecTest, DecodeImageFileFollowsTheKindTest) {
  Bytes scratch(1 << 16);
  // Both pixels are 0xAARRGGBB; the BMP and TGA rows below store them low byte first (44 33 22
  // 11), while the GE payload lists the bytes by position, 11 and 55 first.
  const Pixels pixels = {0x11223344, 0x55667788};
  struct Case {
    const char* name;
    Bytes file;
    bool decoded;
  };
  const Bytes jfif = fixtures::EncodeJpeg(Pixels(4, 0xFF000000), 2, 2);
  Bytes exifFirst = jfif;
  // Byte 3 is the marker of the first segment; E1 instead of E0 makes the kind test send the file
  // to the TGA reader, and the decode fails.
  exifFirst[3] = 0xE1;  // the first segment is no longer APP0
  const Case cases[] = {
      {"GE", fixtures::MakeGe(2, 1, 1, {0x11, 0x55, 0x22, 0x66, 0x33, 0x77, 0x44, 0x88}), true},
      {"PNG", fixtures::EncodePng(pixels, 2, 1), true},
      {"BMP", fixtures::MakeBmp(2, 1, 32, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}), true},
      {"TGA", fixtures::MakeTga(2, 1, 32, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}), true},
      {"JPEG", jfif, true},
      {"JPEG whose first segment is not APP0 goes to the TGA reader", exifFirst, false},
      {"delta image without its base", fixtures::MakeDelta("PGD3", 0, 0, 1, 1, 32, "b", Bytes(5, 0)), false},
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    tev::ScopedPixelBuffer image;
    EXPECT_EQ(tev::DecodeImageFile(c.file, scratch, image.get()), c.decoded) << c.name;
    if (!c.decoded) {
      EXPECT_EQ(image->pixels, nullptr) << c.name;
    } else if (std::string(c.name) != "JPEG") {
      EXPECT_EQ(Contents(*image), pixels) << c.name;
    }
  }
}

}  // namespace
