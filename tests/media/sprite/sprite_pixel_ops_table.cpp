// The sprite pixel operations as tables through the exported interface, run
// under each renderer (sprite_pixel_ops_table.h): the options with their
// saved copy, blends, copies and masks with rectangles reaching past the
// images, single pixels (also past the display width of a wider texture), the
// file copy, the scaled copy and the filters.
#include "media/sprite/sprite_pixel_ops_table.h"

#include <cstdlib>
#include <span>
#include <vector>

#include "core/render_list.h"
#include "media/image/image_fixtures.h"
#include "media/pixels/pixel_kernels.h"
#include "sys/error.h"

namespace sprite_testing {
namespace {

using fixtures::Bytes;
using Pixels = std::vector<uint32_t>;

// Indexes of the pixels whose channels differ by more than tolerance.
std::vector<size_t> Parted(const Pixels& expected, const Pixels& actual, int32_t tolerance) {
  std::vector<size_t> parted;
  for (size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
    if (i >= expected.size() || i >= actual.size()) {
      parted.push_back(i);
      continue;
    }
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int32_t((expected[i] >> shift) & 0xFF) - int32_t((actual[i] >> shift) & 0xFF)) > tolerance) {
        parted.push_back(i);
        break;
      }
  }
  return parted;
}

// A picture with every channel varying, soft alpha included.
Pixels Varied(int32_t width, int32_t height) {
  Pixels pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] = uint32_t(128 + 40 * ((x + y) % 4)) << 24 | uint32_t(x * 37 % 256) << 16 |
                                      uint32_t(y * 61 % 256) << 8 | uint32_t((x * y * 23 + 9) % 256);
  return pixels;
}

TEST_P(SpritePixelOpsTableTest, OptionsAddUpAndZeroRestoresTheFirstPixelsOnce) {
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

TEST_P(SpritePixelOpsTableTest, OptionFiveOnlyRecordsAndTakesTheCopy) {
  const Pixels first{0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  SpriteRecord* sprite = Make(2, 2, first);
  EXPECT_EQ(TevSpriteSetOption(sprite, 5), 1);
  EXPECT_EQ(Read(sprite), first);
  TevSpriteSetBuffer(sprite, Pixels(4, 0).data(), 2, 2);
  TevSpriteSetOption(sprite, 0);
  EXPECT_EQ(Read(sprite), first);
}

TEST_P(SpritePixelOpsTableTest, MixPastTheSourceEdgeBlendsOnlyTheInsideAndKeepsDestinationAlpha) {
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

TEST_P(SpritePixelOpsTableTest, CopiesAreClippedOnAllSidesAndANegativeSourceMovesTheDestination) {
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

TEST_P(SpritePixelOpsTableTest, DeleteNoAlphaAndDeleteNoAlpha255) {
  SpriteRecord* sprite = Make(3, 1, {0x00123456u, 0x01123456u, 0xFF123456u});
  TevSpriteDeleteNoAlpha255(sprite, 0, 0, 3, 1);
  EXPECT_EQ(Read(sprite), (Pixels{0, 0xFF123456u, 0xFF123456u}));
  SpriteRecord* other = Make(2, 1, {0x00123456u, 0x01123456u});
  TevSpriteDeleteNoAlpha(other, -5, 0, 100, 1);
  EXPECT_EQ(Read(other), (Pixels{0, 0x01123456u}));
}

TEST_P(SpritePixelOpsTableTest, ChannelCopyMovesOneByteAndRefusesOtherChannels) {
  SpriteRecord* destination = Filled(1, 1, 0x11223344u);
  SpriteRecord* source = Filled(1, 1, 0xAABBCCDDu);
  TevCopySpriteToSpriteChannel(destination, 0, 0, 3, source, 0, 0, 1, 1, 0);
  EXPECT_EQ(Read(destination)[0], 0xDD223344u);
  EXPECT_EQ(TevCopySpriteToSpriteChannel(destination, 0, 0, 4, source, 0, 0, 1, 1, 0), 0);
}

TEST_P(SpritePixelOpsTableTest, MaskAlphaMultipliesByTheMasksFirstByteWithinTheMask) {
  SpriteRecord* sprite = Filled(3, 1, 0xFF808080u);
  std::vector<uint32_t> maskPixels{0xFF000000u, 0xFF0000FFu};
  const TevPixelBuffer mask{2, 1, maskPixels.data(), 8};
  TevSpriteMaskAlpha(sprite, 0, 0, 3, 1, &mask, 0, 0);
  EXPECT_EQ(Read(sprite), (Pixels{0x00808080u, 0xFE808080u, 0xFF808080u}));
}

TEST_P(SpritePixelOpsTableTest, GetPixelOutsideTheDisplaySizeIsZero) {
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

TEST_P(SpritePixelOpsTableTest, FileCopyOfWidthMinusOneTakesTheFilesWidthClippedToTheSprite) {
  // A 24-bit BMP of 3 x 1: blue, green, red, and a padding byte.
  Write("strip.bmp", fixtures::MakeBmp(3, 1, 24, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xEE}));
  SpriteRecord* sprite = Filled(4, 1, 0x40000000u);
  ASSERT_EQ(TevCopyFileToSpriteRGB(sprite, 2, 0, "strip.bmp", 0, 0, -1, -1), 1);
  EXPECT_EQ(Read(sprite), (Pixels{0x40000000u, 0x40000000u, 0x400000FFu, 0x4000FF00u}));
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "strip.bmp", 4, 0, -1, -1), 0);
  EXPECT_EQ(TevCopyFileToSpriteRGB(sprite, 0, 0, "missing.bmp", 0, 0, -1, -1), 0);
}

TEST_P(SpritePixelOpsTableTest, FileCopyRefusesAGeStreamShorterThanItsPicture) {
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

TEST_P(SpritePixelOpsTableTest, StretchOfEqualSizesCopiesAndOtherwiseScales) {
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

TEST_P(SpritePixelOpsTableTest, FiltersNeedEqualSizesAndRefuseNegativeValues) {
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

TEST_P(SpritePixelOpsTableTest, AlphaCopyLevelZeroClearsAndOtherwiseTints) {
  SpriteRecord* source = Make(2, 1, {0xFFFFFFFFu, 0x00FFFFFFu});
  SpriteRecord* destination = Filled(2, 1, 0x12345678u);
  EXPECT_EQ(TevAlphaCopyFilter(destination, source, 0), 1);
  EXPECT_EQ(Read(destination), Pixels(2, 0u));
  TevSpriteSetColor(source, 0xFFFFFFFFu);
  EXPECT_EQ(TevAlphaCopyFilter(destination, source, 255), 1);
  EXPECT_EQ(Read(destination), (Pixels{0xFFFFFFFFu, 0u}));
}

// Soften and the blur levels against the software formulas: the five-point
// average in place, and the blur through a half-size picture (nearest down,
// 16-tap blur, bilinear up). Exact in software; the GPU renderer, which runs
// them by its own code over its texture, within its stated tolerance.
TEST_P(SpritePixelOpsTableTest, SoftenAndBlurOptionsFollowTheSoftwareFormulas) {
  constexpr int32_t W = 8, H = 6;
  const Pixels picture = Varied(W, H);
  struct Case {
    const char* name;
    int32_t option;
  };
  for (const Case& c : {Case{"soften", 3}, Case{"blur level 0", 261}, Case{"blur level 2", 773},
                        Case{"blur level 7", 2053}}) {
    Pixels expected = picture;
    if (c.option == 3) {
      tev::SoftenFivePoint(expected.data(), expected.data(), W, H, W);
    } else {
      const int32_t hw = W / 2, hh = H / 2, level = (c.option - 5) / 256 - 1;
      Pixels work(size_t(hw) * hh * 2), scratch(size_t(hw) * hh);
      tev::ScaleNearest(work.data() + size_t(hw) * hh, hw, hh, expected.data(), W, H, 0.5f, 0.5f);
      tev::SeparableBlur16(work.data(), work.data() + size_t(hw) * hh, hw, hh, hw, level, std::span<uint32_t>(scratch));
      tev::ScaleBilinear(expected.data(), W, H, work.data(), hw, hh, 2.0f, 2.0f);
    }
    ASSERT_NE(expected, picture) << c.name << ": the case must change the picture";
    SpriteRecord* sprite = Make(W, H, picture);
    ASSERT_EQ(TevSpriteSetOption(sprite, c.option), 1) << c.name;
    EXPECT_EQ(Parted(expected, Picture(sprite, W, H), GetParam().filterTolerance), std::vector<size_t>{}) << c.name;
    // Option 0 brings the first picture back exactly.
    ASSERT_EQ(TevSpriteSetOption(sprite, 0), 1);
    EXPECT_EQ(Picture(sprite, W, H), picture) << c.name;
  }
}

// Under the GPU renderer with power-of-two sizes a 3-pixel image lies in a
// 4-pixel texture; the pixel past the display width reads 0 and takes no
// write there, as past the image in software.
TEST_P(SpritePixelOpsTableTest, GetPixelAtTheDisplayWidthIsZeroWithAWiderTexture) {
  TevSetPow(1);
  SpriteRecord* sprite = Make(3, 1, {0xFF000001u, 0xFF000002u, 0xFF000003u});
  TevSetPow(0);
  const Pixels locked = Read(sprite);
  if (Gpu()) {
    EXPECT_EQ(locked.size(), 4u) << "the texture is wider than the image";
  }
  EXPECT_EQ(TevGetPixel(sprite, 2, 0), 0xFF000003u);
  EXPECT_EQ(TevGetPixel(sprite, 3, 0), 0u);
  TevSetPixel(sprite, 3, 0, 0x12345678u);
  EXPECT_EQ(Read(sprite), locked);
  EXPECT_EQ(Picture(sprite, 3, 1), (Pixels{0xFF000001u, 0xFF000002u, 0xFF000003u}));
}

// The back buffer copied into a sprite: one of the screen's size takes the
// picture (alpha 255); a smaller one takes its top-left part in software,
// while the GPU renderer refuses it with 0 and leaves it as it was.
TEST_P(SpritePixelOpsTableTest, BackBufferCopyTakesTheScreenAndTheGpuRefusesASmallerSprite) {
  constexpr int32_t W = 16;
  constexpr int32_t H = 12;
  SpriteRecord* scene = Make(W, H, Varied(W, H));
  Pixels screen = Varied(W, H);
  for (uint32_t& pixel : screen) pixel |= 0xFF000000u;
  ASSERT_EQ(TevSpriteSetBuffer(scene, screen.data(), W, H), 1);
  TevSpriteViewCtrl(scene, 1);
  ASSERT_EQ(tev::RenderFrame(), 1);

  // The picture as drawn (an opaque draw onto black may lose a little).
  SpriteRecord* whole = Filled(W, H, 0x11223344u);
  EXPECT_EQ(TevSpriteBackBafferCopy(whole), 1);
  const Pixels shown = Picture(whole, W, H);
  EXPECT_TRUE(Parted(screen, shown, 4).empty());

  SpriteRecord* small = Filled(8, 6, 0x11223344u);
  const Pixels before = Read(small);
  Pixels topLeft;
  for (int32_t y = 0; y < 6; ++y) topLeft.insert(topLeft.end(), &shown[size_t(y) * W], &shown[size_t(y) * W + 8]);
  EXPECT_EQ(TevSpriteBackBafferCopy(small), Gpu() ? 0 : 1);
  if (Gpu()) {
    EXPECT_EQ(Read(small), before);
  } else {
    EXPECT_EQ(Picture(small, 8, 6), topLeft);
  }
}

}  // namespace
}  // namespace sprite_testing
