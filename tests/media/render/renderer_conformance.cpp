// The renderer conformance suite (renderer_conformance.h): every blend
// against its formula, placement and clipping, rotation and scaling, fx
// sprites with the wave, cross-fades, capture and colour maps, pixel for
// pixel on the reference renderer and within the stated tolerances on
// another. Compiled into each test program that instantiates it.
#include "media/render/renderer_conformance.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace renderer_testing {
namespace {

// An opaque pixel alpha-blended with colour 0xFFFFFFFF onto black: each
// channel c becomes (c x 255 / 256) x 254 / 256.
uint32_t OnBlack(uint32_t pixel) {
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) result |= (((pixel >> shift) & 0xFF) * 255 / 256 * 254 / 256) << shift;
  return result;
}

// Distinct opaque pixels, one per position.
std::vector<uint32_t> Numbered(int32_t width, int32_t height) {
  std::vector<uint32_t> pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.push_back(0xFF000000u | uint32_t(i + 1) * 0x010305u);
  return pixels;
}

tev::TransitionDrawParams CrossFade(const tev::SpriteDrawParams& appearing, const tev::SpriteDrawParams& disappearing,
                                    float progress) {
  return {appearing, disappearing, progress};
}

}  // namespace

const std::vector<BlendCase>& BlendCases() {
  static const std::vector<BlendCase> cases = {
      {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},  // opaque white on black
      {1, 0x80FF0000u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFF7E0080u},  // half-transparent red over blue
      {1, 0xFFFFFFFFu, 0x80FF8040u, 0xFFFFFFFFu, 0xFFFEBF9Fu},  // tinted, half opacity
      {1, 0xFF000000u, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFF010101u},  // the destination alpha becomes 255
      {1, 0x00FFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0x12345678u},  // alpha 0 is skipped, alpha included
      {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu},  // mode 0 blends like 1
      {7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFCFCFCu, 1},  // so do the GPU-only modes
      {7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF102030u, 0xFF102030u, 2},  // (there: the minimum)
      {2, 0xFF404040u, 0xFFFFFFFFu, 0xFF102030u, 0xFF4E5E6Eu},  // additive
      {2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFF0F0F0u, 0xFFFFFFFFu},  // additive saturates
      {2, 0x80FF0000u, 0x80FFFFFFu, 0x00000000u, 0x203F0000u},  // additive weighs alpha too
      {2, 0x00FFFFFFu, 0xFFFFFFFFu, 0x10203040u, 0x10203040u},
      {3, 0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFC7D7D7Du},  // multiply
      {3, 0xFFFFFFFFu, 0x80FFFFFFu, 0xFFC8C8C8u, 0x7E636363u, 1},  // the GPU's ignores alpha
      {3, 0x00000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // multiply skips alpha 0
  };
  return cases;
}

namespace {

// The software renderer runs these cases at each of its kernel levels as
// well (its own test program); here the renderer draws as it is set up.
TEST_P(RendererConformanceTest, EveryBlendFollowsItsFormula) {
  for (const BlendCase& c : BlendCases()) {
    if (c.only == (SoftwareRules() ? 2 : 1)) continue;
    // As wide as the surface, so a SIMD row takes whole steps over it: the
    // case's pixel is the fifth.
    Pixels row(Width, 0x00000000u);
    row[4] = c.source;
    tev::SpriteImage* image = MakeImage(Width, 1, row);
    renderer_->FrameClear(c.destination);
    tev::SpriteDrawParams sprite = Sprite(image, 0, 0);
    sprite.color = c.colour;
    sprite.renderMode = c.mode;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    const Pixels picture = Picture();
    EXPECT_TRUE(Matches(picture[4], c.expected))
        << std::hex << "mode " << c.mode << " source " << c.source << " colour " << c.colour;
    EXPECT_TRUE(Matches(picture[Width + 4], c.destination));
  }
}

TEST_P(RendererConformanceTest, SourceRectangleAndPositionPlaceThePixels) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  renderer_->FrameClear(0xFF000000u);
  // Positions are truncated by the software renderer, rounded to pixel
  // centres by the GPU renderer: both put these at (5, 6).
  tev::SpriteDrawParams sprite = Sprite(image, 5.4f, 6.2f);
  sprite.srcLeft = 1;
  sprite.srcTop = 1;
  sprite.srcRight = 3;
  sprite.srcBottom = 3;
  renderer_->DrawSprite(sprite);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  for (int row : {1, 2})
    for (int column : {1, 2})
      expected[size_t(5 + row) * Width + size_t(4 + column)] = OnBlack(pixels[size_t(row) * 4 + size_t(column)]);
  EXPECT_TRUE(Matches(Picture(), expected));
}

TEST_P(RendererConformanceTest, DrawsAreClippedToTheSurface) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawSprite(Sprite(image, -2, -3));
  EXPECT_TRUE(Matches(At(0, 0), OnBlack(pixels[3 * 4 + 2])));
  EXPECT_TRUE(Matches(At(1, 0), OnBlack(pixels[3 * 4 + 3])));
  EXPECT_TRUE(Matches(At(2, 0), 0xFF000000u));
  EXPECT_TRUE(Matches(At(0, 1), 0xFF000000u));
  renderer_->DrawSprite(Sprite(image, Width - 1, Height - 1));
  EXPECT_TRUE(Matches(At(Width - 1, Height - 1), OnBlack(pixels[0])));

  // Wholly outside: drawn as nothing, with result 1.
  const Pixels before = Picture();
  for (auto [x, y] : {std::pair{float(Width), 0.0f}, {-4.0f, 0.0f}, {0.0f, float(Height)}, {0.0f, -4.0f},
                      {3e9f, 0.0f}, {-3e9f, -3e9f}, {std::nanf(""), 0.0f}}) {
    EXPECT_EQ(renderer_->DrawSprite(Sprite(image, x, y)), 1) << x << ", " << y;
  }
  EXPECT_TRUE(Matches(Picture(), before));
}

// A source rectangle reaching past the image keeps the image's pixels where
// they would be. Past the image the software renderer draws nothing; the GPU
// renderer's clamped texture repeats the image's edge texels there.
TEST_P(RendererConformanceTest, SourceRectanglesPastTheImageKeepItsPixelsInPlace) {
  const Pixels pixels = Numbered(4, 4);
  tev::SpriteImage* image = MakeImage(4, 4, pixels);
  const auto past = [&](int32_t column, int32_t row) {
    return SoftwareRules() ? 0xFF000000u : OnBlack(pixels[size_t(row) * 4 + size_t(column)]);
  };
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 0, 0);
  sprite.srcLeft = 2;
  sprite.srcRight = 10;  // past the right edge: only columns 2 and 3 exist
  sprite.srcBottom = 9;
  renderer_->DrawSprite(sprite);
  EXPECT_TRUE(Matches(At(0, 0), OnBlack(pixels[2])));
  EXPECT_TRUE(Matches(At(1, 3), OnBlack(pixels[3 * 4 + 3])));
  EXPECT_TRUE(Matches(At(2, 0), past(3, 0)));
  EXPECT_TRUE(Matches(At(0, 4), past(2, 3)));
  EXPECT_TRUE(Matches(At(8, 0), 0xFF000000u));
  EXPECT_TRUE(Matches(At(0, 9), 0xFF000000u));

  // A rectangle reaching left of and above the image: what exists lands where
  // it would have.
  renderer_->FrameClear(0xFF000000u);
  sprite = Sprite(image, 5, 5);
  sprite.srcLeft = -2;
  sprite.srcTop = -1;
  sprite.srcRight = 2;
  sprite.srcBottom = 2;
  renderer_->DrawSprite(sprite);
  EXPECT_TRUE(Matches(At(7, 6), OnBlack(pixels[0])));
  EXPECT_TRUE(Matches(At(8, 7), OnBlack(pixels[1 * 4 + 1])));
  EXPECT_TRUE(Matches(At(6, 6), past(0, 0)));
  EXPECT_TRUE(Matches(At(7, 5), past(0, 0)));
  EXPECT_TRUE(Matches(At(9, 6), 0xFF000000u));

  // A rectangle beside the image draws nothing in software (the GPU renderer
  // repeats the edge over it); one whose right lies left of its left draws
  // nothing at all.
  const Pixels before = Picture();
  sprite.srcLeft = 3;
  sprite.srcRight = 1;
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_TRUE(Matches(Picture(), before));
  sprite.srcLeft = 4;
  sprite.srcRight = 8;
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  if (SoftwareRules()) {
    EXPECT_TRUE(Matches(Picture(), before));
  }
}

TEST_P(RendererConformanceTest, RotationByAFullTurnDrawsLikeNoRotation) {
  // Even sizes with an even diagonal (6 x 8, diagonal 10) keep their place
  // exactly through the resampler.
  tev::SpriteImage* image = MakeImage(6, 8, Numbered(6, 8));
  for (auto [x, y] : {std::pair{3.0f, 2.0f}, {-3.0f, -1.0f}, {12.0f, 7.0f}}) {
    renderer_->FrameClear(0xFF000000u);
    renderer_->DrawSprite(Sprite(image, x, y));
    const Pixels unturned = Picture();
    for (float turns : {512.0f, -512.0f, 1024.0f}) {
      renderer_->FrameClear(0xFF000000u);
      tev::SpriteDrawParams sprite = Sprite(image, x, y);
      sprite.rotateZ = turns;
      renderer_->DrawSprite(sprite);
      EXPECT_TRUE(MatchesResampled(Picture(), unturned)) << "rotation " << turns << " at " << x << ", " << y;
    }
  }
}

TEST_P(RendererConformanceTest, AQuarterTurnMovesEachPixel) {
  // 3 x 3, a quarter turn (128): the diagonal is 4, so the software
  // renderer's square is 4 x 4 and source (a, b) lands at (x + b + 1,
  // y + 3 - a); the square's first row and column stay transparent. The GPU
  // renderer turns about the sprite's centre pixel: (a, b) lands at
  // (x + b, y + 2 - a).
  const Pixels pixels = Numbered(3, 3);
  tev::SpriteImage* image = MakeImage(3, 3, pixels);
  renderer_->FrameClear(0xFF000000u);
  tev::SpriteDrawParams sprite = Sprite(image, 5, 4);
  sprite.rotateZ = 128.9f;  // truncated to 128
  renderer_->DrawSprite(sprite);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      expected[size_t(4 + (SoftwareRules() ? 3 : 2) - a) * Width + size_t(5 + b + (SoftwareRules() ? 1 : 0))] =
          OnBlack(pixels[size_t(b) * 3 + a]);
  EXPECT_TRUE(MatchesResampled(Picture(), expected));
}

TEST_P(RendererConformanceTest, ScalingByTwoDoublesEachPixelAboutTheCentre) {
  // The software resampler's whole-pixel placement of an odd height.
  if (!SoftwareRules()) GTEST_SKIP() << "the software renderer's own placement";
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
  EXPECT_TRUE(MatchesResampled(Picture(), expected));
}

TEST_P(RendererConformanceTest, ScalingByAThirdPicksEveryThirdPixelLikeTheKernels) {
  if (!SoftwareRules()) GTEST_SKIP() << "the software renderer's own scaling steps";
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
  EXPECT_TRUE(MatchesResampled(Picture(), expected));
}

TEST_P(RendererConformanceTest, ScaleZeroNegativeOrNotANumberDrawsNothing) {
  tev::SpriteImage* image = MakeFilled(4, 4, 0xFFFFFFFFu);
  renderer_->FrameClear(0xFF000000u);
  const Pixels before = Picture();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A negative scale mirrors under the GPU renderer, and a tenth still
  // covers a pixel there; the software renderer draws nothing for either.
  for (auto [scaleX, scaleY, softwareOnly] :
       {std::tuple{0.0f, 1.0f, false}, {1.0f, 0.0f, false}, {0.0f, 0.0f, false}, {0.1f, 1.0f, true},
        {-1.0f, 1.0f, true}, {1.0f, -2.0f, true}, {nan, 1.0f, false},
        {std::numeric_limits<float>::infinity(), 1.0f, false}}) {
    if (softwareOnly && !SoftwareRules()) continue;
    tev::SpriteDrawParams sprite = Sprite(image, 4, 4);
    sprite.scaleX = scaleX;
    sprite.scaleY = scaleY;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    EXPECT_TRUE(Matches(Picture(), before)) << scaleX << " x " << scaleY;
  }
}

TEST_P(RendererConformanceTest, AnFxSpriteWithAStillWaveDrawsLikeAPlainOne) {
  tev::SpriteImage* image = MakeImage(4, 3, Numbered(4, 3));
  renderer_->FrameClear(0xFF203040u);
  tev::SpriteDrawParams sprite = Sprite(image, 3, 2);
  sprite.color = 0xC0FFFFFFu;
  renderer_->DrawSprite(sprite);
  const Pixels plain = Picture();

  renderer_->FrameClear(0xFF203040u);
  const tev::RasterValues still{0.3f, 0.0f, 0.0f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &still};
  sprite.fx = &fx;
  renderer_->DrawSprite(sprite);
  EXPECT_TRUE(MatchesResampled(Picture(), plain));
}

TEST_P(RendererConformanceTest, EachWaveStartsFromAClearSurface) {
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
  EXPECT_NE(Picture(), Pixels(size_t(Width) * Height, 0xFF000000u));  // the wave drew something
  renderer_->FrameClear(0xFF000000u);
  sprite.image = clear;
  renderer_->DrawSprite(sprite);
  EXPECT_TRUE(Matches(Picture(), Pixels(size_t(Width) * Height, 0xFF000000u)));
}

TEST_P(RendererConformanceTest, AnFxSpriteOfAnotherEffectIdDrawsNothing) {
  tev::SpriteImage* image = MakeFilled(4, 4, 0xFFFFFFFFu);
  const tev::RasterValues values{0.5f, 1.0f, 1.0f};
  const tev::FxEvaluation fx{3, &values};
  tev::SpriteDrawParams sprite = Sprite(image, 1, 1);
  sprite.fx = &fx;
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_TRUE(Matches(Picture(), Pixels(size_t(Width) * Height, 0xFF000000u)));
}

TEST_P(RendererConformanceTest, CrossFadeBlendsTheTwoPictures) {
  tev::SpriteImage* red = MakeFilled(2, 1, 0xFFFF0000u);
  tev::SpriteImage* blue = MakeFilled(2, 1, 0xFF0000FFu);
  tev::SpriteDrawParams appearing = Sprite(red, 3, 2);
  // The software renderer composes both at the appearing sprite's place;
  // the GPU renderer draws each at its own (the transition puts them together).
  tev::SpriteDrawParams disappearing = SoftwareRules() ? Sprite(blue, 9, 9) : Sprite(blue, 3, 2);
  appearing.color = 0x7FFFFFFFu;
  disappearing.color = 0x80FFFFFFu;
  renderer_->FrameClear(0xFF000000u);
  // C = 127: colours (f C + g (255 - C)) >> 8, alpha 127 x 255 / 256 + 128 x
  // 255 / 256 = 253; the composite 0xFD7E007F is blended on opaque white.
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(appearing, disappearing, 0.5f)), 1);
  EXPECT_TRUE(Matches(At(3, 2), 0xFF7B007Cu));
  EXPECT_TRUE(Matches(At(4, 2), 0xFF7B007Cu));
  EXPECT_TRUE(Matches(At(5, 2), 0xFF000000u));
  EXPECT_TRUE(Matches(At(9, 9), 0xFF000000u));
}

TEST_P(RendererConformanceTest, CrossFadeCentresTheNarrowerPicture) {
  if (!SoftwareRules()) GTEST_SKIP() << "the software renderer's composed cross-fade";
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
  const Pixels picture = Picture();
  const uint32_t row[] = {0xFF000000u, 0xFF00007Du, 0xFF7B007Cu, 0xFF7B007Cu, 0xFF00007Du, 0xFF000000u};
  for (int column = 0; column < 6; ++column)
    EXPECT_TRUE(Matches(picture[size_t(3) * Width + size_t(3 + column)], row[column])) << "column " << 3 + column;
}

TEST_P(RendererConformanceTest, CrossFadeReadsTheAppearingSourceRectangle) {
  tev::SpriteImage* strip = MakeImage(4, 1, {0xFFFF0000u, 0xFFFF0000u, 0xFF008000u, 0xFF008000u});
  tev::SpriteImage* blue = MakeFilled(2, 1, 0xFF0000FFu);
  tev::SpriteDrawParams appearing = Sprite(strip, 2, 2);
  appearing.srcLeft = 2;  // the green half
  tev::SpriteDrawParams disappearing = Sprite(blue, 0, 0);
  disappearing.color = 0x00FFFFFFu;
  renderer_->FrameClear(0xFF000000u);
  // At the end (C = 255) the composite is the green (128 x 255 >> 8 = 127),
  // alpha 255 x 255 / 256 = 254, blended onto black: 124.
  renderer_->DrawTransition(CrossFade(appearing, disappearing, 1.0f));
  EXPECT_TRUE(Matches(At(2, 2), 0xFF007C00u));
  EXPECT_TRUE(Matches(At(3, 2), 0xFF007C00u));
  EXPECT_TRUE(Matches(At(4, 2), 0xFF000000u));
}

TEST_P(RendererConformanceTest, CrossFadeOfOneImageOrUnequalHeights) {
  tev::SpriteImage* one = MakeImage(3, 2, Numbered(3, 2));
  tev::SpriteImage* tall = MakeFilled(3, 3, 0xFFFFFFFFu);
  renderer_->FrameClear(0xFF000000u);
  renderer_->DrawSprite(Sprite(one, 4, 4));
  const Pixels asSprite = Picture();
  for (bool appearingOnly : {true, false}) {
    renderer_->FrameClear(0xFF000000u);
    tev::SpriteDrawParams none = Sprite(nullptr, 0, 0);
    EXPECT_EQ(renderer_->DrawTransition(appearingOnly ? CrossFade(Sprite(one, 4, 4), none, 0.3f)
                                                      : CrossFade(none, Sprite(one, 4, 4), 0.3f)),
              1);
    EXPECT_TRUE(Matches(Picture(), asSprite));
  }
  // Unequal heights cannot be composed by the software renderer.
  if (!SoftwareRules()) return;
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(one, 0, 0), Sprite(tall, 0, 0), 0.5f)), 0);
  EXPECT_TRUE(Matches(Picture(), Pixels(size_t(Width) * Height, 0xFF000000u)));
}

TEST_P(RendererConformanceTest, CaptureCopiesWhatBothSizesHold) {
  renderer_->FrameClear(0xFF123456u);
  renderer_->FrameEnd();
  Pixels large(size_t(20) * 20, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(large.data(), 20, 20), 1);
  EXPECT_TRUE(Matches(large[0], 0xFF123456u));
  EXPECT_TRUE(Matches(large[size_t(11) * 20 + 15], 0xFF123456u));
  EXPECT_EQ(large[16], 7u);
  EXPECT_EQ(large[size_t(12) * 20], 7u);
  // A destination smaller than the picture: the software renderer copies
  // what fits, the GPU renderer refuses it.
  Pixels small(4, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(small.data(), 2, 2), SoftwareRules() ? 1 : 0);
  EXPECT_TRUE(Matches(small, Pixels(4, SoftwareRules() ? 0xFF123456u : 7u)));
  EXPECT_EQ(renderer_->CaptureBackBuffer(nullptr, 2, 2), 0);
  EXPECT_GE(renderer_->FrameBegin(), 0);
}

TEST_P(RendererConformanceTest, ColourMapLooksUpTheLuminance) {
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
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 0x80B34C00u);  // luminance 765 / 10 = 76; alpha kept
  EXPECT_EQ(pixels[1], 0xFFFF0000u);
  renderer_->UnlockPixels(image);
}

}  // namespace
}  // namespace renderer_testing
