// Screen transitions on the software renderer with a fake frame clock: the
// captured old picture (red) drawn over the new one (blue) by each type's
// step, checked pixel by pixel against the software blend; the start's
// refusals, the skip input, the wait, the mask files and the reset of a
// transition cut short.
#include <fstream>
#include <string>

#include "media/image/image_fixtures.h"
#include "media/transition/transition_fixture.h"

namespace {

using namespace transition_testing;

class ScreenTransitionTest : public TransitionTest {
 protected:
  // Draws the old picture, starts the transition from it and puts the new
  // picture in its place; TevEffectEx's result.
  int32_t Start(int32_t type, uint32_t duration, int32_t skippable = 0, int32_t wait = 0,
                uint32_t newPixel = Blue) {
    old_ = ShownFilled(Width, Height, Red, 0, 0);
    Frame();
    const int32_t result = TevEffectEx(type, duration, skippable, wait);
    TevSpriteViewCtrl(old_, 0);
    new_ = ShownFilled(Width, Height, newPixel, 0, 0);
    return result;
  }
  // The old picture (red as the back buffer held it) drawn with alpha a
  // over the new one.
  static uint32_t OldOver(uint32_t alpha, uint32_t newPixel = Blue) {
    return Over(OnBlack(newPixel), OnBlack(Red), alpha << 24 | 0xFFFFFFu);
  }
  void WriteMask(const std::string& name, int32_t width, int32_t height, uint32_t (*level)(int32_t, int32_t)) {
    Pixels pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t g = level(x, y);
        pixels[size_t(y) * width + x] = 0xFF000000u | g << 16 | g << 8 | g;
      }
    Write(name, fixtures::EncodePng(pixels, uint32_t(width), uint32_t(height)));
  }
  SpriteRecord* old_ = nullptr;
  SpriteRecord* new_ = nullptr;
};

TEST_F(ScreenTransitionTest, FadeDrawsTheOldPictureWithAFallingAlpha) {
  ASSERT_EQ(Start(1, 1000), 1);
  EXPECT_EQ(TevEffectIs(), 1);
  // trunc((1 - t) x 255) at each frame's time since the first step.
  struct Step {
    uint32_t advance;
    uint32_t alpha;
  };
  const Step steps[] = {{0, 255}, {250, 191}, {250, 127}, {499, 0}, {1, 0}};
  for (const Step& step : steps) {
    const Pixels frame = FrameAfter(step.advance);
    EXPECT_EQ(frame[0], OldOver(step.alpha)) << step.advance;
    EXPECT_EQ(Effect().color, step.alpha << 24 | 0xFFFFFFu);
  }
  EXPECT_EQ(Effect().step, nullptr);  // the last frame was drawn
  EXPECT_EQ(TevEffectIs(), 1);
  EXPECT_EQ(FrameAfter(16)[0], OnBlack(Blue));
  EXPECT_EQ(TevEffectIs(), 0);
  EXPECT_EQ(Effect().type, -1);
}

TEST_F(ScreenTransitionTest, ClickInTheSecondFrameEndsASkippableFade) {
  ASSERT_EQ(Start(1, 1000, 1), 1);
  EXPECT_EQ(FrameAfter(0)[0], OldOver(255));
  testing_support::SetFrameInput({.keyPush = TEV_KEY_MOUSE_PRIMARY});
  EXPECT_EQ(FrameAfter(16)[0], OldOver(0));
  EXPECT_EQ(Effect().step, nullptr);
  testing_support::ClearFrameInput();
  FrameAfter(16);
  EXPECT_EQ(TevEffectIs(), 0);
}

TEST_F(ScreenTransitionTest, ClickDoesNotEndAFadeThatCannotBeSkipped) {
  ASSERT_EQ(Start(1, 1000, 0), 1);
  FrameAfter(0);
  testing_support::SetFrameInput({.keyPush = TEV_KEY_MOUSE_PRIMARY | TEV_KEY_SPACE | TEV_KEY_RETURN});
  EXPECT_EQ(FrameAfter(500)[0], OldOver(127));
  EXPECT_NE(Effect().step, nullptr);
}

TEST_F(ScreenTransitionTest, SofteningFadeBlursTheCaptureEveryFrame) {
  // The old picture: red with one white pixel, which spreads as it softens.
  old_ = ShownFilled(Width, Height, Red, 0, 0);
  int32_t pitch = 0, rows = 0;
  uint32_t* pixels = TevSpriteLock(old_, &pitch, &rows);
  pixels[5 * pitch + 5] = White;
  TevSpriteUnlock(old_);
  Frame();
  ASSERT_EQ(TevEffectEx(2, 1000, 0, 0), 1);
  const uint32_t white = CapturePixels()[5 * Width + 5];
  TevSpriteViewCtrl(old_, 0);
  FrameAfter(0);
  const Pixels once = CapturePixels();
  EXPECT_NE(once[5 * Width + 5], white);
  EXPECT_NE(once[5 * Width + 6], CapturePixels()[0]);
  FrameAfter(100);
  EXPECT_NE(CapturePixels(), once);
}

TEST_F(ScreenTransitionTest, ClosingBoxShowsTheOldPictureInsideACentredBox) {
  struct Case {
    int32_t clientWidth, clientHeight;
    uint32_t at;  // ms of 1000
    TevRect box;  // where the old picture shows, cut to the 16 x 12 picture
  };
  const Case cases[] = {
      // Half time: width trunc(0.5 x 16) = 8, height 8 x 12 / 16 = 6.
      {Width, Height, 500, {4, 3, 12, 9}},
      // A client area twice the picture: width 24, height 18 from (4, 3);
      // the source is cut at the capture's edge.
      {2 * Width, 2 * Height, 250, {4, 3, Width, Height}},
  };
  for (const Case& c : cases) {
    tev::g_system->params.clientWidth = c.clientWidth;
    tev::g_system->params.clientHeight = c.clientHeight;
    ASSERT_EQ(Start(3, 1000), 1);
    FrameAfter(0);
    const Pixels frame = FrameAfter(c.at);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const bool inside = x >= c.box.left && x < c.box.right && y >= c.box.top && y < c.box.bottom;
        ASSERT_EQ(frame[size_t(y) * Width + x], inside ? OldOver(255) : OnBlack(Blue))
            << c.clientWidth << " at " << x << ", " << y;
      }
    FrameAfter(1000);
    FrameAfter(16);
    ASSERT_EQ(TevEffectIs(), 0);
    Release(old_);
    Release(new_);
  }
}

TEST_F(ScreenTransitionTest, FlashTurnsTheScreenWhite) {
  ASSERT_EQ(Start(5, 1000), 1);
  EXPECT_EQ(FrameAfter(0)[0], OnBlack(Blue));  // alpha 0 at the start
  // trunc(t x 255) of white over the new picture.
  EXPECT_EQ(FrameAfter(500)[7], Over(OnBlack(Blue), White, 127u << 24 | 0xFFFFFFu));
  EXPECT_EQ(FrameAfter(500)[7], Over(OnBlack(Blue), White));
}

TEST_F(ScreenTransitionTest, MosaicCellGrowsToHalfTimeAndShrinksToTwo) {
  EXPECT_EQ(tev::ScreenEffectMosaicCell(0.0f), 1);
  EXPECT_EQ(tev::ScreenEffectMosaicCell(0.5f), 129);
  EXPECT_EQ(tev::ScreenEffectMosaicCell(1.0f), 2);
  EXPECT_GT(tev::ScreenEffectMosaicCell(0.25f), 1);
}

TEST_F(ScreenTransitionTest, MosaicTakesTheNewPictureAtHalfTimeAndEndsPixelated) {
  // The new picture: every pixel different, so a cell of 2 shows.
  Pixels pattern(size_t(Width) * Height);
  for (int32_t i = 0; i < Width * Height; ++i) pattern[size_t(i)] = 0xFF000000u | uint32_t(i * 7) << 8;
  old_ = ShownFilled(Width, Height, Red, 0, 0);
  Frame();
  ASSERT_EQ(TevEffectEx(6, 1000, 0, 0), 1);
  TevSpriteViewCtrl(old_, 0);
  new_ = Shown(Width, Height, pattern, 0, 0);
  const int32_t blocks = TevGetAllocCount();

  // Cell 1: the old picture unchanged.
  EXPECT_EQ(FrameAfter(0)[20], OldOver(255, pattern[20]));
  EXPECT_EQ(TevGetAllocCount(), blocks + 1);  // the flag block
  // Past half time the capture holds the new picture; it is restored after
  // each pixelated draw.
  FrameAfter(501);
  Pixels expected(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) expected[i] = OnBlack(pattern[i]);
  EXPECT_EQ(CapturePixels(), expected);
  // The last frame: cells of 2, each showing its top-left pixel.
  const Pixels last = FrameAfter(499);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t cell = expected[size_t(y & ~1) * Width + (x & ~1)];
      ASSERT_EQ(last[size_t(y) * Width + x], Over(expected[size_t(y) * Width + x], cell)) << x << ", " << y;
    }
  EXPECT_EQ(TevGetAllocCount(), blocks);  // the flag block is freed
}

uint32_t ColumnLevels(int32_t x, int32_t) { return uint32_t(x * 16); }
uint32_t AllBright(int32_t, int32_t) { return 255; }

TEST_F(ScreenTransitionTest, MaskWipeOpensTheBrightPartsFirst) {
  // Only the ".png" form of mask 3 exists: type 13 uses it.
  WriteMask("Mask03.png", Width, Height, ColumnLevels);
  ASSERT_EQ(Start(13, 1000), 1);
  const int32_t blocks = TevGetAllocCount();
  FrameAfter(0);
  EXPECT_GT(TevGetAllocCount(), blocks);  // the mask image
  // Threshold trunc(0.5 x 255) = 127: levels below it keep the old picture,
  // levels from 158 show the new one, and between them the edge.
  const Pixels frame = FrameAfter(500);
  for (int32_t x = 0; x < Width; ++x) {
    const int32_t level = x * 16;
    const uint32_t alpha = level < 127 ? 255u : level < 158 ? uint32_t(158 - level) * 8 : 0u;
    EXPECT_EQ(frame[size_t(3) * Width + x], Over(OnBlack(Blue), alpha << 24 | (OnBlack(Red) & 0xFFFFFFu))) << x;
  }
  FrameAfter(500);
  EXPECT_EQ(TevGetAllocCount(), blocks);  // released on the last frame
  FrameAfter(16);
  EXPECT_EQ(TevEffectIs(), 0);
}

TEST_F(ScreenTransitionTest, MaskOfAnotherSizeWorksOverTheSharedArea) {
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{Width / 2, Height * 2}, Case{Width * 3, Height / 3}, Case{1, 1}}) {
    WriteMask("Mask00.png", c.width, c.height, AllBright);
    ASSERT_EQ(Start(10, 1000), 1);
    FrameAfter(0);
    const Pixels frame = FrameAfter(500);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const bool shared = x < c.width && y < c.height;
        ASSERT_EQ(frame[size_t(y) * Width + x], shared ? OnBlack(Blue) : OldOver(255))
            << c.width << "x" << c.height << " at " << x << ", " << y;
      }
    FrameAfter(500);
    FrameAfter(16);
    Release(old_);
    Release(new_);
  }
}

TEST_F(ScreenTransitionTest, MissingMaskEndsTheWipeAtOnce) {
  ASSERT_EQ(Start(20, 1000), 1);
  EXPECT_EQ(FrameAfter(0)[0], OnBlack(Blue));
  EXPECT_EQ(Effect().step, nullptr);
  FrameAfter(16);
  EXPECT_EQ(TevEffectIs(), 0);
}

TEST_F(ScreenTransitionTest, MaskLargerThanTheLoadBufferEndsTheWipeAtOnce) {
  // A sparse file one byte over the buffer's size.
  {
    std::ofstream file(folder_ / "Mask01.tga", std::ios::binary);
    file.seekp(std::streamoff(tev::LoadBufferSize));
    file.put('\0');
  }
  ASSERT_EQ(Start(11, 1000), 1);
  EXPECT_EQ(FrameAfter(0)[0], OnBlack(Blue));
  EXPECT_EQ(Effect().step, nullptr);
}

TEST_F(ScreenTransitionTest, TypeWithoutAStepResetsOnTheNextFrameAndEndsItsWait) {
  ASSERT_EQ(Start(4, 500, 0, 1), 1);
  TaskRecord* wait = Effect().waitTask;
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(Effect().step, nullptr);
  FrameAfter(16);
  EXPECT_EQ(TevEffectIs(), 0);
  EXPECT_EQ(Effect().waitTask, nullptr);
  EXPECT_EQ(TevTaskGetState(wait), 2);
}

TEST_F(ScreenTransitionTest, StartIsRefusedOrSkippedAsTheSwitchAndTypeSay) {
  EXPECT_EQ(TevEffectEx(50, 500, 0, 0), 0);
  EXPECT_EQ(TevEffectEx(-1, 500, 0, 0), 0);
  EXPECT_EQ(TevEffectEx(0, 500, 0, 0), 1);
  EXPECT_EQ(TevEffectIs(), 0);
  TevEffectEnable(0);
  for (int32_t type : {-5, 0, 1, 6, 13, 49, 50, 1000}) {
    EXPECT_EQ(TevEffectEx(type, 500, 0, 1), 1) << type;
    EXPECT_EQ(TevEffectIs(), 0) << type;
    EXPECT_EQ(Effect().waitTask, nullptr) << type;
  }
  TevEffectEnable(1);
  ASSERT_EQ(TevEffect(1, 500), 1);
  EXPECT_NE(Effect().waitTask, nullptr);
  EXPECT_EQ(Effect().skippable, 0);
  EXPECT_EQ(TevEffectEx(1, 500, 0, 0), 0);  // one at a time
}

TEST_F(ScreenTransitionTest, ResetBeforeTheLastFrameReleasesWhatTheStepHolds) {
  WriteMask("Mask02.png", Width, Height, ColumnLevels);
  const int32_t before = TevGetAllocCount();
  for (int32_t type : {6, 12}) {
    ASSERT_EQ(Start(type, 1000), 1);
    const int32_t started = TevGetAllocCount();
    FrameAfter(0);
    EXPECT_GT(TevGetAllocCount(), started) << type;
    tev::ScreenEffectReset();
    EXPECT_EQ(TevGetAllocCount(), started) << type;
    EXPECT_EQ(Effect().scratch, nullptr);
    EXPECT_EQ(Effect().maskImage, nullptr);
    Release(old_);
    Release(new_);
    EXPECT_EQ(TevGetAllocCount(), before) << type;
  }
  // Shut-down in the middle of a wipe.
  ASSERT_EQ(Start(12, 1000), 1);
  FrameAfter(0);
  ASSERT_NE(Effect().maskImage, nullptr);
  tev::ScreenEffectCaptureRelease();
  EXPECT_EQ(Effect().maskImage, nullptr);
  ASSERT_TRUE(tev::ScreenEffectCaptureCreate());
}

}  // namespace
