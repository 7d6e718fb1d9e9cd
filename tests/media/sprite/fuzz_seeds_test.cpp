// The seed files of the sprite file-copy fuzz target: six signed bytes of
// rectangle (x, y, source x, source y, width, height) and then a GE, BMP or
// TGA file as TevCopyFileToSpriteRGB reads it, some of them files it must
// refuse. The test copies every seed's file as the target does, checks the
// result, and with TEV_FUZZ_SEED_DIR set to the tree's fuzz folder writes the
// seeds to fuzz/media/sprite/corpus/sprite_file_copy/<seed> (the committed
// corpus was made that way).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image/image_fixtures.h"
#include "media/sprite/sprite_fixture.h"
#include "support/files.h"

namespace {

using fixtures::Bytes;

struct Seed {
  std::string name;
  std::vector<int8_t> rectangle;  // x, y, source x, source y, width, height
  Bytes file;
  int32_t result;  // what the copy gives
};

std::vector<Seed> MakeSeeds() {
  fixtures::Noise noise(11);
  Bytes planes;
  for (uint8_t plane : {0xFF, 0x10, 0x20, 0x30})
    for (int i = 0; i < 4; ++i) planes.push_back(uint8_t(plane + i));
  Bytes palette;
  for (int i = 0; i < 4; ++i) fixtures::Append(palette, {uint8_t(i * 60), uint8_t(i * 20), uint8_t(255 - i * 60), 0});
  Bytes colourMapped = fixtures::MakeTga(2, 1, 8, {0, 1});
  colourMapped[1] = 1;  // a colour map
  colourMapped[2] = 1;  // colour-mapped image type
  return {
      {"ge_planar", {1, 1, 0, 0, -1, -1}, fixtures::MakeGe(2, 2, 1, planes), 1},
      {"ge_short_stream", {0, 0, 0, 0, -1, -1}, fixtures::MakeGe(2, 2, 1, Bytes(8, 0xFF)), 0},
      {"bmp24_padded", {2, 0, 0, 0, -1, -1}, fixtures::MakeBmp(3, 1, 24, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xEE}), 1},
      {"bmp8_palette", {-1, -1, 1, 0, 2, 2}, fixtures::MakeBmp(3, 2, 8, {0, 1, 2, 0, 3, 2, 1, 0}, palette, 0, 4), 1},
      {"bmp32_top_down_past_edge", {14, 10, 0, 0, 40, 40}, fixtures::MakeBmp(4, -4, 32, noise.BytesOf(64)), 1},
      {"tga24", {0, 0, 1, 1, -1, -1}, fixtures::MakeTga(3, 2, 24, noise.BytesOf(18)), 1},
      {"tga_grey8", {3, 2, 0, 0, 2, 1}, fixtures::MakeTga(3, 2, 8, noise.BytesOf(6)), 1},
      {"tga_source_past_file", {0, 0, 4, 0, -1, -1}, fixtures::MakeTga(3, 2, 24, noise.BytesOf(18)), 0},
      {"tga_colour_mapped", {0, 0, 0, 0, -1, -1}, colourMapped, 0},
  };
}

class SpriteFileCopySeedsTest : public sprite_testing::SpriteTest {};

TEST_F(SpriteFileCopySeedsTest, EverySeedCopiesOrIsRefusedAndIsWrittenWhenAsked) {
  SpriteRecord* sprite = ShownFilled(16, 12, 0x40000000u, 0, 0);
  ASSERT_NE(sprite, nullptr);
  for (const Seed& seed : MakeSeeds()) {
    Write("in.img", seed.file);
    const std::vector<int8_t>& r = seed.rectangle;
    EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, r[0], r[1], "in.img", r[2], r[3], r[4], r[5]), seed.result) << seed.name;
    Bytes bytes(r.begin(), r.end());
    fixtures::Append(bytes, seed.file);
    EXPECT_TRUE(testing_support::WriteFuzzSeed("media/sprite", "sprite_file_copy", seed.name, bytes));
  }
}

}  // namespace
