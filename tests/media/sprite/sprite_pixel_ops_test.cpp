// Sprite pixel operations through the exported interface on the software
// renderer: the options with their saved copy, blends, copies and masks with
// rectangles reaching past the images, single pixels, the file copy, the
// scaled copy, the filters and the thumbnails.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/engine_state.h"
#include "media/image/image_fixtures.h"
#include "media/sprite/sprite_fixture.h"
#include "media/pixels/pixel_kernels.h"
#include "media/sprite/sprite_pixels.h"
#include "sys/error.h"

namespace {

using fixtures::Bytes;
using sprite_testing::Pixels;

class SpritePixelOpsTest : public sprite_testing::SpriteTest {
 protected:
  // A hidden sprite of width x height holding pixels.
  SpriteRecord* Make(int32_t width, int32_t height, const Pixels& pixels) {
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, width, height, 0));
    EXPECT_NE(sprite, nullptr);
    EXPECT_EQ(TevSpriteSetBuffer(sprite, pixels.data(), width, height), 1);
    return sprite;
  }
  SpriteRecord* Filled(int32_t width, int32_t height, uint32_t pixel) {
    return Make(width, height, Pixels(size_t(width) * height, pixel));
  }
  static Pixels Read(SpriteRecord* sprite) {
    int32_t pitch = 0, rows = 0;
    const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
    Pixels out(pixels, pixels + size_t(pitch) * rows);
    TevSpriteUnlock(sprite);
    return out;
  }
};

TEST_F(SpritePixelOpsTest, OptionsAddUpAndZeroRestoresTheFirstPixelsOnce) {
  const Pixels first{0xFF102030u, 0xFF405060u, 0x80A0B0C0u, 0x00000000u};
  SpriteRecord* sprite = Make(2, 2, first);
  ASSERT_EQ(TevSpriteSetOption(sprite, 1), 1);
  const Pixels sepia = Read(sprite);
  ASSERT_EQ(TevSpriteSetOption(sprite, 2), 1);
  // Grey of the sepia picture, not of the first one.
  Pixels greyOfSepia = sepia;
  tev::ColorMapLookup(greyOfSepia.data(), 2, 2, nullptr);
  EXPECT_EQ(Read(sprite), greyOfSepia);
  ASSERT_EQ(TevSpriteSetOption(sprite, 0), 1);
  EXPECT_EQ(Read(sprite), first);
  // The copy is gone: a second 0 changes nothing.
  TevSpriteSetBuffer(sprite, Pixels(4, 0xFF0000FFu).data(), 2, 2);
  EXPECT_EQ(TevSpriteSetOption(sprite, 0), 1);
  EXPECT_EQ(Read(sprite), Pixels(4, 0xFF0000FFu));
}

TEST_F(SpritePixelOpsTest, OptionFiveOnlyRecordsAndTakesTheCopy) {
  const Pixels first{0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  SpriteRecord* sprite = Make(2, 2, first);
  EXPECT_EQ(TevSpriteSetOption(sprite, 5), 1);
  EXPECT_EQ(Read(sprite), first);
  TevSpriteSetBuffer(sprite, Pixels(4, 0).data(), 2, 2);
  TevSpriteSetOption(sprite, 0);
  EXPECT_EQ(Read(sprite), first);
}

TEST_F(SpritePixelOpsTest, MixPastTheSourceEdgeBlendsOnlyTheInsideAndKeepsDestinationAlpha) {
  SpriteRecord* destination = Filled(8, 2, 0x40000000u);
  SpriteRecord* source = Make(3, 1, {0xFF112233u, 0x80FF0000u, 0x00FFFFFFu});
  ASSERT_EQ(TevMixSpriteToSprite(destination, 2, 1, 13, 1, source, 0, 0), 1);
  const Pixels out = Read(destination);
  EXPECT_EQ(out[8 + 2], 0x40112233u);
  EXPECT_EQ(out[8 + 3], 0x40000000u | ((0x80u * 255u) >> 8) << 16);
  EXPECT_EQ(out[8 + 4], 0x40000000u);  // alpha 0 leaves it
  EXPECT_EQ(out[8 + 5], 0x40000000u);  // past the source: untouched
  EXPECT_EQ(out[0], 0x40000000u);
}

TEST_F(SpritePixelOpsTest, CopiesAreClippedOnAllSidesAndANegativeSourceMovesTheDestination) {
  struct Case {
    const char* name;
    int32_t x, y, sourceX, sourceY, width, height;
    std::vector<int> changed;  // indexes of the 4x4 destination that get the source
  };
  const std::vector<Case> cases = {
      {"inside", 1, 1, 0, 0, 2, 1, {5, 6}},
      {"past right and bottom", 3, 3, 0, 0, 50, 50, {15}},
      {"negative destination", -1, 0, 0, 0, 2, 1, {0}},
      {"negative source x", 0, 0, -2, 0, 1, 1, {2}},
      {"far outside", 100, 100, 0, 0, 2, 2, {}},
      {"huge size", 0, 0, 0, 0, INT32_MAX, INT32_MAX, {0, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SpriteRecord* destination = Filled(4, 4, 0);
    SpriteRecord* source = Filled(2, 2, 0xFFABCDEFu);
    TevCopySpriteToSpriteRGB(destination, c.x, c.y, source, c.sourceX, c.sourceY, c.width, c.height);
    Pixels expected(16, 0);
    for (int i : c.changed) expected[size_t(i)] = 0xFFABCDEFu;
    EXPECT_EQ(Read(destination), expected) << c.name;
  }
}

TEST_F(SpritePixelOpsTest, DeleteNoAlphaAndDeleteNoAlpha255) {
  SpriteRecord* sprite = Make(3, 1, {0x00123456u, 0x01123456u, 0xFF123456u});
  TevSpriteDeleteNoAlpha255(sprite, 0, 0, 3, 1);
  EXPECT_EQ(Read(sprite), (Pixels{0, 0xFF123456u, 0xFF123456u}));
  SpriteRecord* other = Make(2, 1, {0x00123456u, 0x01123456u});
  TevSpriteDeleteNoAlpha(other, -5, 0, 100, 1);
  EXPECT_EQ(Read(other), (Pixels{0, 0x01123456u}));
}

TEST_F(SpritePixelOpsTest, ChannelCopyMovesOneByteAndRefusesOtherChannels) {
  SpriteRecord* destination = Filled(1, 1, 0x11223344u);
  SpriteRecord* source = Filled(1, 1, 0xAABBCCDDu);
  TevCopySpriteToSpriteChannel(destination, 0, 0, 3, source, 0, 0, 1, 1, 0);
  EXPECT_EQ(Read(destination)[0], 0xDD223344u);
  EXPECT_EQ(TevCopySpriteToSpriteChannel(destination, 0, 0, 4, source, 0, 0, 1, 1, 0), 0);
}

TEST_F(SpritePixelOpsTest, MaskAlphaMultipliesByTheMasksFirstByteWithinTheMask) {
  SpriteRecord* sprite = Filled(3, 1, 0xFF808080u);
  std::vector<uint32_t> maskPixels{0xFF000000u, 0xFF0000FFu};
  const TevPixelBuffer mask{2, 1, maskPixels.data(), 8};
  TevSpriteMaskAlpha(sprite, 0, 0, 3, 1, &mask, 0, 0);
  EXPECT_EQ(Read(sprite), (Pixels{0x00808080u, 0xFE808080u, 0xFF808080u}));
}

TEST_F(SpritePixelOpsTest, GetPixelOutsideTheDisplaySizeIsZero) {
  SpriteRecord* sprite = Make(2, 1, {0xFF000001u, 0xFF000002u});
  TevSpriteSetOffsetRect(sprite, 1, 1);
  EXPECT_EQ(TevGetPixel(sprite, 0, 0), 0xFF000001u);
  EXPECT_EQ(TevGetPixel(sprite, 1, 0), 0u);
  TevSetPixel(sprite, 1, 0, 0x12345678u);
  TevSetPixel(sprite, -1, 0, 0x12345678u);
  EXPECT_EQ(Read(sprite), (Pixels{0xFF000001u, 0xFF000002u}));
  EXPECT_EQ(TevGetPixel(nullptr, 0, 0), 0u);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
}

TEST_F(SpritePixelOpsTest, FileCopyOfWidthMinusOneTakesTheFilesWidthClippedToTheSprite) {
  // A 24-bit BMP of 3 x 1: blue, green, red, and a padding byte.
  Write("strip.bmp", fixtures::MakeBmp(3, 1, 24, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xEE}));
  SpriteRecord* sprite = Filled(4, 1, 0x40000000u);
  ASSERT_EQ(TevCopyFileToSpriteRGB(sprite, 2, 0, "strip.bmp", 0, 0, -1, -1), 1);
  EXPECT_EQ(Read(sprite), (Pixels{0x40000000u, 0x40000000u, 0x400000FFu, 0x4000FF00u}));
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "strip.bmp", 4, 0, -1, -1), 0);
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "missing.bmp", 0, 0, -1, -1), 0);
}

TEST_F(SpritePixelOpsTest, FileCopyRefusesAGeStreamShorterThanItsPicture) {
  // Planes of 2 bytes each claim a 2 x 2 picture (it needs 4 a plane).
  Write("short.pgd", fixtures::MakeGe(2, 2, 1, Bytes(8, 0xFF)));
  SpriteRecord* sprite = Filled(2, 2, 0x40000000u);
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "short.pgd", 0, 0, -1, -1), 0);
  EXPECT_EQ(Read(sprite), Pixels(4, 0x40000000u));
  Bytes planes;
  for (uint8_t plane : {0xFF, 0x10, 0x20, 0x30})
    for (int i = 0; i < 4; ++i) planes.push_back(plane);
  Write("full.pgd", fixtures::MakeGe(2, 2, 1, planes));
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "full.pgd", 0, 0, -1, -1), 1);
  EXPECT_EQ(Read(sprite), Pixels(4, 0x40102030u));
}

TEST_F(SpritePixelOpsTest, StretchOfEqualSizesCopiesAndOtherwiseScales) {
  const Pixels picture{1, 2, 3, 4};
  SpriteRecord* source = Make(2, 2, picture);
  SpriteRecord* same = Filled(2, 2, 0);
  EXPECT_EQ(StretchImage(same, source, 7), 1);
  EXPECT_EQ(Read(same), picture);
  SpriteRecord* larger = Filled(4, 4, 0);
  EXPECT_EQ(StretchImage(larger, source, 0), 1);
  EXPECT_EQ(Read(larger)[15], 4u);
  SpriteRecord* smaller = Filled(1, 1, 0);
  for (int method : {1, 2}) EXPECT_EQ(StretchImage(smaller, larger, method), 1);
}

TEST_F(SpritePixelOpsTest, FiltersNeedEqualSizesAndRefuseNegativeValues) {
  SpriteRecord* source = Filled(4, 3, 0xFF204060u);
  SpriteRecord* destination = Filled(4, 3, 0);
  SpriteRecord* other = Filled(3, 3, 0);
  EXPECT_EQ(TevBoxBlurFilter(other, source, 1, 1, 1), 0);
  EXPECT_EQ(TevBoxBlurFilter(destination, source, -1, 1, 1), 0);
  EXPECT_EQ(TevBoxBlurFilter(destination, source, 1, 1, -1), 0);
  // A flat picture stays flat under every blur.
  EXPECT_EQ(TevBoxBlurFilter(destination, source, 2, 1, 2), 1);
  EXPECT_EQ(Read(destination), Pixels(12, 0xFF204060u));
  TevSpritePaint(destination, nullptr, 0);
  EXPECT_EQ(TevGaussianBlurFilter(destination, source, 3), 1);
  EXPECT_EQ(Read(destination), Pixels(12, 0xFF204060u));
}

TEST_F(SpritePixelOpsTest, BoxBlurAveragesWithRepeatedEdges) {
  std::vector<uint32_t> pixels{0, 0, 30, 0};
  std::vector<uint32_t> work(4);
  ASSERT_TRUE(tev::BoxBlurPixels(pixels.data(), work.data(), 4, 1, 1, 0, 1));
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 10, 10, 10}));
}

TEST_F(SpritePixelOpsTest, MotionBlurWeighsByAlphaAndCountsOutsideAsTransparent) {
  std::vector<uint32_t> source{0xFF0000FFu, 0x00000000u, 0x00000000u};
  std::vector<uint32_t> out(3);
  tev::MotionBlurPixels(out.data(), source.data(), 3, 1, 1, 0.0, 1);
  // Pixel 0 samples x = -1 (outside) and 0: the colour of the one opaque
  // sample, alpha 255 / 2.
  EXPECT_EQ(out[0], 0x7F0000FFu);
  EXPECT_EQ(out[2], 0u);
  tev::MotionBlurPixels(out.data(), source.data(), 3, 1, 0, 0.0, 1);
  EXPECT_EQ(out, std::vector<uint32_t>(3, 0u));
}

TEST_F(SpritePixelOpsTest, AlphaCopyLevelZeroClearsAndOtherwiseTints) {
  SpriteRecord* source = Make(2, 1, {0xFFFFFFFFu, 0x00FFFFFFu});
  SpriteRecord* destination = Filled(2, 1, 0x12345678u);
  EXPECT_EQ(TevAlphaCopyFilter(destination, source, 0), 1);
  EXPECT_EQ(Read(destination), Pixels(2, 0u));
  TevSpriteSetColor(source, 0xFFFFFFFFu);
  EXPECT_EQ(TevAlphaCopyFilter(destination, source, 255), 1);
  EXPECT_EQ(Read(destination), (Pixels{0xFFFFFFFFu, 0u}));
}

TEST_F(SpritePixelOpsTest, ThumbnailsNeedTheEngineRunningAndMosaicCellOneIsPlain) {
  std::vector<uint32_t> picture(16);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i);
  std::vector<uint32_t> plain(4, 7), mosaic(4, 7);
  tev::g_system->running.store(0);
  EXPECT_EQ(TevThumbnailCreateEx(plain.data(), 2, 2, picture.data(), 4, 4), 0);
  tev::g_system->running.store(1);
  EXPECT_EQ(TevThumbnailCreateEx(plain.data(), 2, 2, picture.data(), 4, 4), 1);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(mosaic.data(), 2, 2, picture.data(), 4, 4, 1), 1);
  EXPECT_EQ(mosaic, plain);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(mosaic.data(), 2, 2, picture.data(), 4, 4, 0), 1);
  EXPECT_EQ(mosaic, plain);
  // Cells of 2 on a 4 x 4 thumbnail: each 2 x 2 block one colour.
  std::vector<uint32_t> cells(16);
  EXPECT_EQ(TevThumbnailCreateMosaicEx(cells.data(), 4, 4, picture.data(), 4, 4, 2), 1);
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(cells[0], cells[4]);
  EXPECT_EQ(cells[0], cells[5]);
  tev::g_system->running.store(0);
}

TEST_F(SpritePixelOpsTest, SoftwareRendererSavesNoPngAndLoadsNoPicture) {
  SpriteRecord* sprite = Filled(2, 2, 0xFFFFFFFFu);
  const std::string path = (folder_ / "out.png").string();
  EXPECT_EQ(TevSpriteSaveTextureToPngFile(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteSaveTextureToPng24File(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteLoadTextureToFile(sprite, path.c_str()), 0);
  EXPECT_EQ(TevSpriteSaveTextureToPngFile(nullptr, path.c_str()), 0);
}

}  // namespace
