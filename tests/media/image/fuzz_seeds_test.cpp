// The seed files of the image fuzz targets: small valid images of every
// variant each decoder reads, and damaged files a decoder must refuse. The
// test checks that every seed decodes or is refused as it should be; with
// TEV_FUZZ_SEED_DIR set to the tree's fuzz folder it also writes them beside
// their targets, to fuzz/media/image/corpus/<target>/<seed> (the committed
// corpora were made that way).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_codec.h"
#include "media/image/image_fixtures.h"
#include "media/image/pgd_delta.h"
#include "media/image/png_direct.h"
#include "support/files.h"

namespace {

using fixtures::Bytes;

struct Seed {
  std::string target;
  std::string name;
  Bytes bytes;
  bool decodes = true;  // false for a damaged file the decoder must refuse
};

std::vector<Seed> MakeSeeds() {
  fixtures::Noise noise(7);
  std::vector<Seed> seeds;
  // GE: every method; method 3 with each filter at both depths.
  seeds.push_back({"ge_image", "raw", fixtures::MakeGe(3, 2, 0, noise.BytesOf(24))});
  Bytes planes = noise.BytesOf(4 * 16);
  for (size_t i = 32; i < planes.size(); ++i) planes[i] = planes[i - 16];  // something to refer back to
  seeds.push_back({"ge_image", "planar", fixtures::MakeGe(4, 4, 1, planes)});
  seeds.push_back({"ge_image", "ycbcr", fixtures::MakeGe(6, 4, 2, noise.BytesOf(6 * 4 / 4 * 2 + 24))});
  for (int bits : {24, 32}) {
    const Bytes block = fixtures::RowPredictedBlock(5, 5, bits, {0, 1, 2, 4, 1}, noise.BytesOf(25 * bits / 8));
    seeds.push_back({"ge_image", "rows" + std::to_string(bits), fixtures::MakeGe(5, 5, 3, block)});
  }
  // Delta images at both depths; the fuzz target makes the base.
  seeds.push_back({"pgd_delta", "delta24", fixtures::MakeDelta("PGD2", 1, 2, 3, 3, 24, "base.pgd", [&] {
                     Bytes d = {0, 1, 4};
                     fixtures::Append(d, noise.BytesOf(27));
                     return d;
                   }())});
  seeds.push_back({"pgd_delta", "delta32", fixtures::MakeDelta("PGD3", 0, 0, 4, 2, 32, "base.pgd", [&] {
                     Bytes d = {2, 1};
                     fixtures::Append(d, noise.BytesOf(32));
                     return d;
                   }())});
  // BMP and TGA at every depth they read.
  Bytes palette;
  for (int i = 0; i < 4; ++i) fixtures::Append(palette, {uint8_t(i * 60), uint8_t(i * 20), uint8_t(255 - i * 60), 0});
  seeds.push_back({"bmp_image", "bmp8", fixtures::MakeBmp(3, 2, 8, {0, 1, 2, 0, 3, 2, 1, 0}, palette, 0, 4)});
  seeds.push_back({"bmp_image", "bmp24", fixtures::MakeBmp(3, 2, 24, noise.BytesOf(24))});
  seeds.push_back({"bmp_image", "bmp32_top_down", fixtures::MakeBmp(2, -2, 32, noise.BytesOf(16))});
  seeds.push_back({"tga_image", "grey8", fixtures::MakeTga(3, 2, 8, noise.BytesOf(6))});
  seeds.push_back({"tga_image", "tga24", fixtures::MakeTga(3, 2, 24, noise.BytesOf(18))});
  seeds.push_back({"tga_image", "tga32", fixtures::MakeTga(2, 2, 32, noise.BytesOf(16))});
  // PNG and JPEG.
  const std::vector<uint32_t> pixels = noise.Pixels(8 * 8);
  seeds.push_back({"png_image", "rgba", fixtures::EncodePng(pixels, 8, 8)});
  seeds.push_back({"png_image", "rgb", fixtures::EncodePng(pixels, 8, 8, false)});
  // Large enough for a 32 KiB window, which the direct decoder takes.
  std::vector<uint32_t> gradient(64 * 64);
  for (size_t i = 0; i < gradient.size(); ++i)
    gradient[i] = 0xFF000000u | uint32_t(i % 64 * 4) << 16 | uint32_t(i / 64 * 4) << 8 | (noise.Pixels(1)[0] & 0x0F);
  seeds.push_back({"png_image", "direct", fixtures::EncodePng(gradient, 64, 64)});
  seeds.push_back({"jpeg_image", "colour", fixtures::EncodeJpeg(pixels, 8, 8, 75)});
  seeds.push_back({"jpeg_image", "grey", fixtures::EncodeJpeg(pixels, 8, 8, 75, true)});
  // 142 bytes declaring 8000 x 8000 whose scan data ends after 40 blocks.
  seeds.push_back({"jpeg_image", "truncated_scan", fixtures::HandMadeGreyJpeg(8000, 8000, 30, false), false});
  // A TGA with an image ID field and its rows from the top.
  seeds.push_back({"tga_image", "tga32_id_top_down",
                   fixtures::MakeTga(2, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {'I', 'D'}, 0x28)});
  return seeds;
}

bool Decodes(const Seed& seed) {
  static Bytes scratch(1 << 20), second(1 << 20);
  tev::ScopedPixelBuffer image;
  if (seed.target == "ge_image") return tev::GeDecodeImage(seed.bytes, scratch, image.get());
  if (seed.target == "bmp_image" || seed.target == "tga_image") return tev::ReadBmpTga(image.get(), seed.bytes);
  if (seed.target == "png_image" && seed.name == "direct") return tev::DecodePngDirect(seed.bytes, image.get());
  if (seed.target == "png_image") return tev::DecodePng(seed.bytes, image.get());
  if (seed.target == "jpeg_image") return tev::DecodeJpeg(seed.bytes, image.get());
  std::vector<uint32_t> base(8 * 8);
  return tev::PgdDecodeOntoBase(seed.bytes, {base.data(), 8, 8, 8}, scratch, second);
}

TEST(FuzzSeedsTest, EverySeedDecodesAndIsWrittenWhenAsked) {
  for (const Seed& seed : MakeSeeds()) {
    EXPECT_EQ(Decodes(seed), seed.decodes) << seed.target << "/" << seed.name;
    EXPECT_TRUE(testing_support::WriteFuzzSeed("media/image", seed.target, seed.name, seed.bytes));
  }
}

}  // namespace
