// The software renderer's drawing, pixel for pixel: every blend against its
// formula, placement and clipping, the rotating and scaling resampler, fx
// sprites with the wave, cross-fades, capture, colour maps, JPEG saving,
// the present's stretch mode and creation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "media/render/dib_blit.h"
#include "media/image/image_codec.h"
#include "media/pixels/simd_level.h"
#include "media/render/renderer_fixture.h"
#include "support/capture.h"
#include "support/files.h"
#include "sys/thread.h"

namespace {

using renderer_testing::Pixels;
using renderer_testing::RendererTest;

// An opaque pixel alpha-blended with colour 0xFFFFFFFF onto black: each
// channel c becomes (c x 255 / 256) x 254 / 256.
uint32_t OnBlack(uint32_t pixel) {
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) result |= (((pixel >> shift) & 0xFF) * 255 / 256 * 254 / 256) << shift;
  return result;
}

// Distinct opaque pixels, one per position.
Pixels Numbered(int32_t width, int32_t height) {
  Pixels pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.push_back(0xFF000000u | uint32_t(i + 1) * 0x010305u);
  return pixels;
}

TEST_F(RendererTest, EveryBlendFollowsItsFormula) {
  struct Case {
    int32_t mode;
    uint32_t source, colour, destination, expected;
  };
  const Case cases[] = {
      {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},  // opaque white on black
      {1, 0x80FF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF7E0080u},  // half-transparent red over blue
      {1, 0xFFFFFFFFu, 0x80FF8040u, 0xFFFFFFFFu, 0xFFFEBF9Fu},  // tinted, half opacity
      {1, 0xFF000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFF010101u},  // the destination alpha becomes 255
      {1, 0x00FFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0x12345678u},  // alpha 0 is skipped, alpha included
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},  // mode 0 blends like 1
      {7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},  // so do the GPU-only modes
      {2, 0xFF404040u, 0xFFFFFFFFu, 0xFF102030u, 0xFF4E5E6Eu},  // additive
      {2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFF0F0F0u, 0xFFFFFFFFu},  // additive saturates
      {2, 0x80FF0000u, 0x80FFFFFFu, 0x00000000u, 0x203F0000u},  // additive weighs alpha too
      {2, 0x00FFFFFFu, 0xFFFFFFFFu, 0x10203040u, 0x10203040u},
      {3, 0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFC7D7D7Du},  // multiply
      {3, 0xFFFFFFFFu, 0x80FFFFFFu, 0xFFC8C8C8u, 0x7E636363u},
      {3, 0x00000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // multiply skips alpha 0
  };
  for (bool plain : {true, false}) {
    tev::ForcePlainPixelKernels(plain);
    for (const Case& c : cases) {
      // Wide enough for the SIMD rows: the case's pixel is the fifth of six.
      Pixels row(6, 0x00000000u);
      row[4] = c.source;
      tev::SpriteImage* image = MakeImage(6, 1, row);
      renderer_->FrameClear(c.destination);
      tev::SpriteDrawParams sprite = Sprite(image, 0, 0);
      sprite.color = c.colour;
      sprite.renderMode = c.mode;
      EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
      EXPECT_EQ(At(4, 0), c.expected) << std::hex << "mode " << c.mode << " source " << c.source << " colour "
                                      << c.colour << (plain ? " plain" : " simd");
      EXPECT_EQ(At(4, 1), c.destination);
    }
  }
  tev::ForcePlainPixelKernels(false);
}

TEST(DibBlitTest, SimdRowsEqualThePlainRows) {
  std::mt19937 random(7);
  auto word = [&] {
    // Alphas of 0 and 255 turn up often, as in real images.
    uint32_t value = random();
    switch (value & 7) {
      case 0: return value & 0x00FFFFFFu;
      case 1: return value | 0xFF000000u;
      default: return value;
    }
  };
  for (int32_t count : {1, 3, 4, 5, 7, 8, 9, 13, 16, 64, 67}) {
    for (int round = 0; round < 20; ++round) {
      Pixels source(static_cast<size_t>(count)), destination(static_cast<size_t>(count));
      for (auto& pixel : source) pixel = word();
      for (auto& pixel : destination) pixel = word();
      const uint32_t colour = word();
      using Row = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);
      std::vector<std::pair<Row, Row>> forms;
#if TEV_HAVE_X86_SIMD
      forms.insert(forms.end(), {{tev::plain::BlendRowAlpha, tev::sse2::BlendRowAlpha},
                                 {tev::plain::BlendRowAdditive, tev::sse2::BlendRowAdditive},
                                 {tev::plain::BlendRowMultiply, tev::sse2::BlendRowMultiply}});
      if (tev::DetectSimdLevel() >= tev::SimdLevel::Avx2)
        forms.insert(forms.end(), {{tev::plain::BlendRowAlpha, tev::avx2::BlendRowAlpha},
                                   {tev::plain::BlendRowAdditive, tev::avx2::BlendRowAdditive},
                                   {tev::plain::BlendRowMultiply, tev::avx2::BlendRowMultiply}});
#endif
      for (const auto& [plain, simd] : forms) {
        Pixels expected = destination, actual = destination;
        plain(expected.data(), source.data(), count, colour);
        simd(actual.data(), source.data(), count, colour);
        ASSERT_EQ(actual, expected) << count << " pixels, colour " << std::hex << colour;
      }
    }
  }
}

TEST_F(RendererTest, SourceRectangleAndPositionPlaceThePixels) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 5.9f, 6.2f);  // positions are truncated
  sprite.srcLeft = 1;
  sprite.srcTop = 1;
  sprite.srcRight = 3;
  sprite.srcBottom = 3;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(At(5, 6), OnBlack(pixels[1 * 4 + 1]));
  EXPECT_EQ(At(6, 6), OnBlack(pixels[1 * 4 + 2]));
  EXPECT_EQ(At(5, 7), OnBlack(pixels[2 * 4 + 1]));
  EXPECT_EQ(At(6, 7), OnBlack(pixels[2 * 4 + 2]));
  EXPECT_EQ(At(7, 6), 0xFF000000u);
  EXPECT_EQ(At(5, 8), 0xFF000000u);
  EXPECT_EQ(At(4, 6), 0xFF000000u);
}

TEST_F(RendererTest, DrawsAreClippedToTheSurface) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawSprite(Sprite(image, -2, -3));
  EXPECT_EQ(At(0, 0), OnBlack(pixels[3 * 4 + 2]));
  EXPECT_EQ(At(1, 0), OnBlack(pixels[3 * 4 + 3]));
  EXPECT_EQ(At(2, 0), 0xFF000000u);
  EXPECT_EQ(At(0, 1), 0xFF000000u);
  renderer_->DrawSprite(Sprite(image, Width - 1, Height - 1));
  EXPECT_EQ(At(Width - 1, Height - 1), OnBlack(pixels[0]));

  // Wholly outside: drawn as nothing, with result 1.
  const Pixels before = BackBuffer();
  for (auto [x, y] : {std::pair{float(Width), 0.0f}, {-4.0f, 0.0f}, {0.0f, float(Height)}, {0.0f, -4.0f},
                      {3e9f, 0.0f}, {-3e9f, -3e9f}, {std::nanf(""), 0.0f}}) {
    EXPECT_EQ(renderer_->DrawSprite(Sprite(image, x, y)), 1) << x << ", " << y;
  }
  EXPECT_EQ(BackBuffer(), before);
}

TEST_F(RendererTest, SourceRectanglesAreClippedToTheImage) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 0, 0);
  sprite.srcLeft = 2;
  sprite.srcRight = 10;  // past the right edge: only columns 2 and 3 exist
  sprite.srcBottom = 9;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(At(0, 0), OnBlack(pixels[2]));
  EXPECT_EQ(At(1, 3), OnBlack(pixels[3 * 4 + 3]));
  EXPECT_EQ(At(2, 0), 0xFF000000u);
  EXPECT_EQ(At(0, 4), 0xFF000000u);

  // A rectangle reaching left of and above the image: what exists lands where
  // it would have.
  renderer_->FrameClear(0xFF000000u);
  sprite = Sprite(image, 5, 5);
  sprite.srcLeft = -2;
  sprite.srcTop = -1;
  sprite.srcRight = 2;
  sprite.srcBottom = 2;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(At(7, 6), OnBlack(pixels[0]));
  EXPECT_EQ(At(8, 7), OnBlack(pixels[1 * 4 + 1]));
  EXPECT_EQ(At(6, 6), 0xFF000000u);
  EXPECT_EQ(At(7, 5), 0xFF000000u);
  EXPECT_EQ(At(9, 6), 0xFF000000u);

  // A rectangle beside the image draws nothing.
  const Pixels before = BackBuffer();
  sprite.srcLeft = 4;
  sprite.srcRight = 8;
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  sprite.srcLeft = 3;
  sprite.srcRight = 1;  // right of left
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_EQ(BackBuffer(), before);
}

TEST_F(RendererTest, RotationByAFullTurnDrawsLikeNoRotation) {
  // Even sizes with an even diagonal (6 x 8, diagonal 10) keep their place
  // exactly through the resampler.
  tev::SpriteImage* image = MakeImage(6, 8, Numbered(6, 8));
  for (auto [x, y] : {std::pair{3.0f, 2.0f}, {-3.0f, -1.0f}, {12.0f, 7.0f}}) {
    renderer_->FrameClear(0xFF000000u);
    renderer_->DrawSprite(Sprite(image, x, y));
    const Pixels unturned = BackBuffer();
    for (float turns : {512.0f, -512.0f, 1024.0f}) {
      renderer_->FrameClear(0xFF000000u);
      tev::SpriteDrawParams sprite = Sprite(image, x, y);
      sprite.rotateZ = turns;
      renderer_->DrawSprite(sprite);
      EXPECT_EQ(BackBuffer(), unturned) << "rotation " << turns << " at " << x << ", " << y;
    }
  }
}

TEST_F(RendererTest, AQuarterTurnMovesEachPixel) {
  // 3 x 3, a quarter turn (128): the diagonal is 4, so the square is 4 x 4
  // and source (a, b) lands at (x + b + 1, y + 3 - a); the square's first row
  // and column stay transparent.
  const Pixels pixels = Numbered(3, 3);
  tev::SpriteImage* image = MakeImage(3, 3, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 5, 4);
  sprite.rotateZ = 128.9f;  // truncated to 128
  renderer_->DrawSprite(sprite);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      expected[size_t(4 + 3 - a) * Width + size_t(5 + b + 1)] = OnBlack(pixels[size_t(b) * 3 + a]);
  EXPECT_EQ(BackBuffer(), expected);
}

TEST_F(RendererTest, ScalingByTwoDoublesEachPixelAboutTheCentre) {
  // 4 x 1 scaled by 2: diagonal 4, an 8 x 8 square from (x - 2, y - 3); its
  // columns take source columns 0, 0, 1, 1, 2, 2, 3, 3 and rows 4 and 5 hold
  // the source row.
  const Pixels pixels = Numbered(4, 1);
  tev::SpriteImage* image = MakeImage(4, 1, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 4, 4);
  sprite.scaleX = 2.0f;
  sprite.scaleY = 2.0f;
  renderer_->DrawSprite(sprite);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  for (int row : {5, 6})
    for (int column = 0; column < 8; ++column)
      expected[size_t(row) * Width + size_t(2 + column)] = OnBlack(pixels[size_t(column / 2)]);
  EXPECT_EQ(BackBuffer(), expected);
}

TEST_F(RendererTest, ScalingByAThirdPicksEveryThirdPixelLikeTheKernels) {
  // 9 x 9 scaled by 1/3: diagonal 12, a 4 x 4 square from (x + 3, y + 3).
  // The step 768 (worked out in single precision, as the scaling kernels do)
  // makes square column i read source column 3i - 2: nothing, 1, 4, 7; rows
  // likewise. A step of 767 would read column 6 for the last.
  const Pixels pixels = Numbered(9, 9);
  tev::SpriteImage* image = MakeImage(9, 9, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 2, 2);
  sprite.scaleX = 1.0f / 3.0f;
  sprite.scaleY = 1.0f / 3.0f;
  renderer_->DrawSprite(sprite);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  for (int j = 1; j < 4; ++j)
    for (int i = 1; i < 4; ++i)
      expected[size_t(5 + j) * Width + size_t(5 + i)] = OnBlack(pixels[size_t(3 * j - 2) * 9 + size_t(3 * i - 2)]);
  EXPECT_EQ(BackBuffer(), expected);
}

TEST_F(RendererTest, ScaleZeroNegativeOrNotANumberDrawsNothing) {
  tev::SpriteImage* image = MakeFilled(4, 4, 0xFFFFFFFFu);
  renderer_->FrameClear(0xFF000000u);
  const Pixels before = BackBuffer();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [scaleX, scaleY] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0.1f, 1.0f}, {-1.0f, 1.0f},
                                {1.0f, -2.0f}, {nan, 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f}}) {
    tev::SpriteDrawParams sprite = Sprite(image, 4, 4);
    sprite.scaleX = scaleX;
    sprite.scaleY = scaleY;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    EXPECT_EQ(BackBuffer(), before) << scaleX << " x " << scaleY;
  }
}

TEST_F(RendererTest, ImagesLargerThanTheWorkBufferAreCutNotOverrun) {
  // Wider and taller than a 4096 x 4096 half of the work buffer, turned and
  // scaled: the resampler reads only the top-left 4096 x 4096 pixels.
  for (auto [width, height] : {std::pair{4200, 3}, {3, 4200}}) {
    tev::SpriteImage* image = MakeFilled(width, height, 0xFFFFFFFFu);
    for (float scale : {1.0f, 3.0f, 0.001f}) {
      renderer_->FrameClear(0xFF000000u);
      tev::SpriteDrawParams sprite = Sprite(image, -2000, -2000);
      sprite.rotateZ = 64;
      sprite.scaleX = scale;
      sprite.scaleY = scale;
      EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    }
  }
}

TEST_F(RendererTest, AnFxSpriteWithAStillWaveDrawsLikeAPlainOne) {
  tev::SpriteImage* image = MakeImage(4, 3, Numbered(4, 3));
  renderer_->FrameClear(0xFF203040u);
  tev::SpriteDrawParams sprite = Sprite(image, 3, 2);
  sprite.color = 0xC0FFFFFFu;
  renderer_->DrawSprite(sprite);
  const Pixels plain = BackBuffer();

  renderer_->FrameClear(0xFF203040u);
  const tev::RasterValues still{0.3f, 0.0f, 0.0f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &still};
  sprite.fx = &fx;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(BackBuffer(), plain);
}

TEST_F(RendererTest, EachWaveStartsFromAClearSurface) {
  // A strong wave leaves many pixels of its result unwritten; the second
  // surface is cleared before each wave, so a later fx sprite (here a fully
  // transparent one) shows nothing of an earlier one.
  tev::SpriteImage* opaque = MakeFilled(Width, Height, 0xFFFFFFFFu);
  tev::SpriteImage* clear = MakeFilled(Width, Height, 0x00000000u);
  const tev::RasterValues strong{0.25f, 3.0f, 3.0f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &strong};
  tev::SpriteDrawParams sprite = Sprite(opaque, 0, 0);
  sprite.fx = &fx;
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawSprite(sprite);
  EXPECT_NE(BackBuffer(), Pixels(size_t(Width) * Height, 0xFF000000u));  // the wave drew something
  renderer_->FrameClear(0xFF000000u);
  sprite.image = clear;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(BackBuffer(), Pixels(size_t(Width) * Height, 0xFF000000u));
}

TEST_F(RendererTest, WithoutEffectSurfacesAnFxSpriteIsDrawnPlainly) {
  tev::SpriteImage* image = MakeImage(4, 3, Numbered(4, 3));
  renderer_->FrameClear(0xFF405060u);
  renderer_->DrawSprite(Sprite(image, 1, 1));
  const Pixels plain = BackBuffer();

  tev::PixelBufferRelease(&renderer_->effectSurfaces[1]);
  const tev::RasterValues wave{0.5f, 1.0f, 1.0f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &wave};
  tev::SpriteDrawParams sprite = Sprite(image, 1, 1);
  sprite.fx = &fx;
  renderer_->FrameClear(0xFF405060u);
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_EQ(BackBuffer(), plain);  // not a cleared back buffer
}

TEST_F(RendererTest, AnFxSpriteOfAnotherEffectIdDrawsNothing) {
  tev::SpriteImage* image = MakeFilled(4, 4, 0xFFFFFFFFu);
  const tev::RasterValues values{0.5f, 1.0f, 1.0f};
  const tev::FxEvaluation fx{2, &values};
  tev::SpriteDrawParams sprite = Sprite(image, 1, 1);
  sprite.fx = &fx;
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_EQ(BackBuffer(), Pixels(size_t(Width) * Height, 0xFF000000u));
}

tev::TransitionDrawParams CrossFade(const tev::SpriteDrawParams& appearing, const tev::SpriteDrawParams& disappearing,
                                    float progress) {
  return {appearing, disappearing, progress};
}

TEST_F(RendererTest, CrossFadeBlendsTheTwoPictures) {
  tev::SpriteImage* red = MakeFilled(2, 1, 0xFFFF0000u);
  tev::SpriteImage* blue = MakeFilled(2, 1, 0xFF0000FFu);
  tev::SpriteDrawParams appearing = Sprite(red, 3, 2);
  tev::SpriteDrawParams disappearing = Sprite(blue, 9, 9);  // its own place is not used
  appearing.color = 0x7FFFFFFFu;
  disappearing.color = 0x80FFFFFFu;
  renderer_->FrameClear(0xFF000000u);
  // C = 127: colours (f C + g (255 - C)) >> 8, alpha 127 x 255 / 256 + 128 x
  // 255 / 256 = 253; the composite 0xFD7E007F is blended on opaque white.
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(appearing, disappearing, 0.5f)), 1);
  EXPECT_EQ(At(3, 2), 0xFF7B007Cu);
  EXPECT_EQ(At(4, 2), 0xFF7B007Cu);
  EXPECT_EQ(At(5, 2), 0xFF000000u);
  EXPECT_EQ(At(9, 9), 0xFF000000u);
}

TEST_F(RendererTest, CrossFadeCentresTheNarrowerPicture) {
  tev::SpriteImage* red = MakeFilled(2, 1, 0xFFFF0000u);
  tev::SpriteImage* blue = MakeFilled(4, 1, 0xFF0000FFu);
  tev::SpriteDrawParams appearing = Sprite(red, 5, 3);
  tev::SpriteDrawParams disappearing = Sprite(blue, 0, 0);
  appearing.color = 0x7FFFFFFFu;
  disappearing.color = 0x80FFFFFFu;
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawTransition(CrossFade(appearing, disappearing, 0.5f));
  // The composite is 4 wide, the red in its middle, placed one column left;
  // where only blue reaches its alpha is 255 x 128 >> 8 = 127.
  EXPECT_EQ(At(3, 3), 0xFF000000u);
  EXPECT_EQ(At(4, 3), 0xFF00007Du);
  EXPECT_EQ(At(5, 3), 0xFF7B007Cu);
  EXPECT_EQ(At(6, 3), 0xFF7B007Cu);
  EXPECT_EQ(At(7, 3), 0xFF00007Du);
  EXPECT_EQ(At(8, 3), 0xFF000000u);
}

TEST_F(RendererTest, CrossFadeReadsTheAppearingSourceRectangle) {
  tev::SpriteImage* strip = MakeImage(4, 1, {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u});
  tev::SpriteImage* blue = MakeFilled(2, 1, 0xFF0000FFu);
  tev::SpriteDrawParams appearing = Sprite(strip, 2, 2);
  appearing.srcLeft = 2;  // the green half
  tev::SpriteDrawParams disappearing = Sprite(blue, 0, 0);
  disappearing.color = 0x00FFFFFFu;
  renderer_->FrameClear(0xFF000000u);
  // At the end (C = 255) the composite is the green, alpha 255 x 255 / 256.
  renderer_->DrawTransition(CrossFade(appearing, disappearing, 1.0f));
  EXPECT_EQ(At(2, 2), 0xFF00FA00u);
  EXPECT_EQ(At(3, 2), 0xFF00FA00u);
  EXPECT_EQ(At(4, 2), 0xFF000000u);
}

TEST_F(RendererTest, CrossFadeOfOneImageOrUnequalHeights) {
  tev::SpriteImage* one = MakeImage(3, 2, Numbered(3, 2));
  tev::SpriteImage* tall = MakeFilled(3, 3, 0xFFFFFFFFu);
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawSprite(Sprite(one, 4, 4));
  const Pixels asSprite = BackBuffer();
  for (bool appearingOnly : {true, false}) {
    renderer_->FrameClear(0xFF000000u);
    tev::SpriteDrawParams none = Sprite(nullptr, 0, 0);
    EXPECT_EQ(renderer_->DrawTransition(appearingOnly ? CrossFade(Sprite(one, 4, 4), none, 0.3f)
                                                      : CrossFade(none, Sprite(one, 4, 4), 0.3f)),
              1);
    EXPECT_EQ(BackBuffer(), asSprite);
  }
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(one, 0, 0), Sprite(tall, 0, 0), 0.5f)), 0);
  EXPECT_EQ(BackBuffer(), Pixels(size_t(Width) * Height, 0xFF000000u));
}

TEST_F(RendererTest, CrossFadeCompositesWiderThanTheEffectBufferAreCut) {
  tev::SpriteImage* a = MakeFilled(4100, 2, 0xFFFF0000u);
  tev::SpriteImage* b = MakeFilled(4200, 2, 0xFF0000FFu);
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(a, -100, 0), Sprite(b, 0, 0), 0.5f)), 1);
  EXPECT_NE(At(0, 0), 0xFF000000u);
  // Without the effect buffer a cross-fade of two images draws nothing.
  tev::PixelBufferRelease(&renderer_->effectBuffer);
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(a, 0, 0), Sprite(b, 0, 0), 0.5f)), 1);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
}

TEST_F(RendererTest, CaptureCopiesWhatBothSizesHold) {
  renderer_->FrameClear(0xFF123456u);
  Pixels large(size_t(20) * 20, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(large.data(), 20, 20), 1);
  EXPECT_EQ(large[0], 0xFF123456u);
  EXPECT_EQ(large[size_t(11) * 20 + 15], 0xFF123456u);
  EXPECT_EQ(large[16], 7u);
  EXPECT_EQ(large[size_t(12) * 20], 7u);
  Pixels small(4, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(small.data(), 2, 2), 1);
  EXPECT_EQ(small, Pixels(4, 0xFF123456u));
  EXPECT_EQ(renderer_->CaptureBackBuffer(nullptr, 2, 2), 0);
}

TEST_F(RendererTest, ColourMapLooksUpTheLuminance) {
  uint8_t table[256 * 4];
  for (int i = 0; i < 256; ++i) {
    table[i * 4 + 0] = uint8_t(255 - i);  // R
    table[i * 4 + 1] = uint8_t(i);        // G
    table[i * 4 + 2] = 0;                 // B
    table[i * 4 + 3] = 0;
  }
  tev::SpriteImage* image = MakeImage(2, 1, {0x80FF0000u, 0xFF000000u});
  EXPECT_EQ(renderer_->ColorMap(image, table), 1);
  const uint32_t* pixels = renderer_->LockPixels(image, nullptr);
  EXPECT_EQ(pixels[0], 0x80B34C00u);  // luminance 765 / 10 = 76; alpha kept
  EXPECT_EQ(pixels[1], 0xFFFF0000u);
}

TEST_F(RendererTest, SavesImagesAsJpegAndLogsAFailedSave) {
  tev::SpriteImage* image = MakeFilled(8, 4, 0xFF3366CCu);
  const testing_support::TempFolder temporary("tev_jpeg");
  const std::string folder = temporary.string();
  const std::string path = folder + "/shot.jpg";
  EXPECT_EQ(renderer_->SaveJpeg(image, path.c_str()), 1);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tev::PixelBuffer decoded;
  ASSERT_TRUE(tev::DecodeJpeg(file, &decoded));
  EXPECT_EQ(decoded.width, 8);
  EXPECT_EQ(decoded.height, 4);
  const uint32_t pixel = decoded.pixels[0];
  EXPECT_NEAR(double((pixel >> 16) & 0xFF), 0x33, 4);
  EXPECT_NEAR(double((pixel >> 8) & 0xFF), 0x66, 4);
  EXPECT_NEAR(double(pixel & 0xFF), 0xCC, 4);
  tev::PixelBufferRelease(&decoded);
  std::remove(path.c_str());

  // A folder that does not exist: still 1, but the log says so and no file appears.
  testing_support::DebugOutputCapture capture;
  const std::string missing = folder + "/no/such/folder/shot.jpg";
  EXPECT_EQ(renderer_->SaveJpeg(image, missing.c_str()), 1);
  EXPECT_NE(capture.text().find("SaveJpeg: " + missing + " not written"), std::string::npos) << capture.text();
  EXPECT_FALSE(std::ifstream(missing).good());
  EXPECT_EQ(renderer_->SaveJpeg(nullptr, path.c_str()), 1);
}

TEST_F(RendererTest, PresentChoosesTheStretchModeBySize) {
  struct Case {
    TevRect destination;
    int32_t stretchUp, stretchDown, before, expected;
  };
  const Case cases[] = {
      {{0, 0, Width, Height}, 1, 1, 2, 2},         // the same size keeps the mode
      {{5, 5, 5 + Width, 5 + Height}, 2, 2, 1, 1},
      {{0, 0, Width * 2, Height * 2}, 2, 1, 1, 2},  // larger: halftone with stretchUp 2
      {{0, 0, Width * 2, Height * 2}, 1, 2, 2, 1},
      {{0, 0, Width / 2, Height / 2}, 1, 2, 1, 2},  // smaller: stretchDown decides
      {{0, 0, Width / 2, Height / 2}, 2, 1, 2, 1},
      {{0, 0, Width + 1, Height - 1}, 2, 2, 1, 1},  // width plus height equal
  };
  for (const Case& c : cases) {
    renderer_->surface.stretchUp = c.stretchUp;
    renderer_->surface.stretchDown = c.stretchDown;
    renderer_->surface.stretchMode = c.before;
    // Without a window the present itself fails.
    EXPECT_EQ(renderer_->Present(&c.destination), tev::PresentResult::Failed);
    EXPECT_EQ(renderer_->surface.stretchMode, c.expected) << c.destination.right << "x" << c.destination.bottom;
  }
}

TEST_F(RendererTest, CreationRefusesAZeroVirtualSizeAndUndoesAFailedSurface) {
  testing_support::DebugOutputCapture capture;
  tev::RendererCreateParams params{};
  params.clientWidth = 64;
  params.clientHeight = 48;
  params.virtualWidth = 0;
  params.virtualHeight = 48;
  EXPECT_EQ(tev::DibRenderer::Create(params), nullptr);
  EXPECT_NE(capture.text().find("virtual size 0x48 refused"), std::string::npos);
  // The watchdog thread cannot start: everything made before it goes again.
  DestroyRenderer();
  const int32_t blocks = TevGetAllocCount();
  params.virtualWidth = 64;
  sys::Thread::failNextStarts(1);
  EXPECT_EQ(tev::DibRenderer::Create(params), nullptr);
  EXPECT_EQ(TevGetAllocCount(), blocks);
  // Without failures the surfaces all exist, and the watchdog is idle.
  CreateRenderer(64, 48);
  EXPECT_NE(renderer_->effectBuffer.pixels, nullptr);
  EXPECT_NE(renderer_->effectSurfaces[0].pixels, nullptr);
  EXPECT_EQ(renderer_->effectSurfaces[1].width, 64);
  EXPECT_EQ(renderer_->displayModeSet.load(), 0);
  EXPECT_EQ(renderer_->SetDisplayMode(640, 480, true), 0);  // no window, no mode
  EXPECT_EQ(renderer_->OnActivate(), 0);
}

}  // namespace
