// Sprites through the exported interface, drawn by the frame render into the
// software renderer's back buffer: the defaults of a new sprite, what each
// setter hands the renderer, draw order by priority and z, cells of a strip,
// SpriteInfo in and out, hit tests and the foreground walk, release, pixel
// locks and painting, the aspect conversion, null handles, and a whole engine
// run that shows a sprite made in the task pass.
#include "media/sprite/sprite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/engine_host.h"
#include "core/utility.h"
#include "media/sprite/sprite_fixture.h"
#include "support/capture.h"
#include "sys/error.h"

namespace {

using sprite_testing::OnBlack;
using sprite_testing::Over;
using sprite_testing::Pixels;

class SpriteDrawTest : public sprite_testing::SpriteTest {
 protected:
  // Rows of the frame lie Width pixels apart, as in the fixture's back buffer; nothing checks x
  // and y, so they must lie inside the frame.
  uint32_t Pixel(const Pixels& frame, int32_t x, int32_t y) const { return frame[size_t(y) * Width + x]; }
};

TEST_F(SpriteDrawTest, ANewSpriteIsHiddenWithTheDefaultsUntilShown) {
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 2, 2, 7));
  ASSERT_NE(sprite, nullptr);
  // A new sprite starts hidden; the frame stays black until TevSpriteViewCtrl(sprite, 1).
  EXPECT_EQ(TevSpriteViewIs(sprite), 0);
  SpriteInfo info;
  ASSERT_EQ(TevSpriteGetInfo(sprite, &info), 1);
  EXPECT_EQ(info.color, 0xFFFFFFFFu);
  EXPECT_EQ(info.scaleX, 1.0f);
  EXPECT_EQ(info.scaleY, 1.0f);
  EXPECT_EQ(info.rotateX, 0.0f);
  EXPECT_EQ(info.rotateY, 0.0f);
  EXPECT_EQ(info.rotateZ, 0.0f);
  EXPECT_EQ(info.renderMode, 1);
  EXPECT_EQ(info.priority, 7);
  EXPECT_EQ(info.imageWidth, 2);
  EXPECT_EQ(info.imageHeight, 2);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(info.slotWidth, 2);
  EXPECT_EQ(info.slotHeight, 2);
  TevRect rect;
  ASSERT_EQ(TevSpriteGetRect(sprite, &rect), 1);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 2);
  EXPECT_EQ(rect.bottom, 2);
  // At creation the render node's value is the priority alone (7), since z is still 0.
  EXPECT_EQ(sprite->node->value, 7);

  // Painted white and placed at (3, 4) while hidden: the frame must still be all black.
  ASSERT_EQ(TevSpritePaint(sprite, nullptr, 0xFFFFFFFFu), 1);
  TevSpriteSetPos(sprite, 3, 4, 0);
  EXPECT_EQ(Frame(), Pixels(size_t(Width) * Height, 0xFF000000u));
  ASSERT_EQ(TevSpriteViewCtrl(sprite, 1), 1);
  EXPECT_EQ(TevSpriteViewIs(sprite), 1);
  Pixels expected(size_t(Width) * Height, 0xFF000000u);
  // The 2 x 2 white sprite at (3, 4) covers columns 3 and 4 of rows 4 and 5, which read 0xFFFCFCFC
  // as drawn, not pure white.
  for (int y : {4, 5})
    for (int x : {3, 4}) expected[size_t(y) * Width + x] = 0xFFFCFCFCu;
  EXPECT_EQ(Frame(), expected);
}

// A sprite of width or height 0 is a valid sprite with an empty image:
// everything that works on its pixels or sizes takes it and draws nothing.
TEST_F(SpriteDrawTest, ASpriteOfWidthOrHeightZeroExistsAndDrawsNothing) {
  // Zero width, zero height, and both zero.
  const std::pair<int32_t, int32_t> sizes[] = {{0, 5}, {5, 0}, {0, 0}};
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, width, height, 0));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(TevSpriteGetWidth(sprite), width);
    EXPECT_EQ(TevSpriteGetHeight(sprite), height);
    SpriteInfo info;
    ASSERT_EQ(TevSpriteGetInfo(sprite, &info), 1);
    EXPECT_EQ(info.imageWidth, width);
    EXPECT_EQ(info.imageHeight, height);
    int32_t pitch = -1, rows = -1;
    // Even an empty image gives a non-null lock, with pitch equal to the width and rows equal to
    // the height.
    EXPECT_NE(TevSpriteLock(sprite, &pitch, &rows), nullptr);
    EXPECT_EQ(pitch, width);
    EXPECT_EQ(rows, height);
    EXPECT_EQ(TevSpriteUnlock(sprite), 1);
    EXPECT_EQ(TevSpritePaint(sprite, nullptr, 0xFFFFFFFFu), 1);
    const TevRect everything{-100, -100, 100, 100};
    EXPECT_EQ(TevSpritePaint(sprite, &everything, 0xFFFFFFFFu), 1);
    EXPECT_EQ(TevSpriteRectSetPos(sprite, 3, 2), 1);
    TevSpriteSetRect(sprite, nullptr);
    TevSpriteSetPos(sprite, 2, 3, 0);
    TevSpriteViewCtrl(sprite, 1);
    // Scale 1 without rotation, then 2 and 0.5 rotated by 64: every frame must stay black.
    for (float scale : {1.0f, 2.0f, 0.5f}) {
      TevSpriteSetScale(sprite, scale, scale);
      TevSpriteSetRotate(sprite, scale == 1.0f ? 0 : 64);
      EXPECT_EQ(Frame(), Pixels(size_t(Width) * Height, 0xFF000000u)) << "scale " << scale;
    }
    EXPECT_EQ(TevSpriteHit(sprite, 2, 3, 0), 0);
    EXPECT_EQ(TevSpriteHit(sprite, 2, 3, 1), 0);
    // A copy of nothing is refused, not divided by.
    const TevRect from{0, 0, width, height}, to{0, 0, 4, 4};
    // The source rectangle has no area, so the copy must return null rather than scale by it.
    EXPECT_EQ(TevSpriteCopy(render_, sprite, &from, &to, 0), nullptr);
    EXPECT_EQ(Release(sprite), 1);
  }
}

// Each setter's value reaches the renderer: the frame drawn through the
// sprite equals the renderer's own draw of the parameters it should get.
TEST_F(SpriteDrawTest, SettersReachTheRendererAsTheDrawParameters) {
  // A 3 x 2 image with distinct colours and one half-transparent pixel, so a wrong source pixel or
  // blend shows.
  const Pixels image = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,  //
                        0xFF808080, 0x80FFFFFF, 0xFFFFFF00};
  // set applies one setter to the sprite; expect edits the baseline draw parameters to what that
  // setter should produce.
  struct Case {
    const char* name;
    std::function<void(SpriteRecord*)> set;
    std::function<void(tev::SpriteDrawParams&)> expect;
  };
  const Case cases[] = {
      // Whole pixels: trunc(x) + offset, trunc(y) + offset.
      {"position and offset", [](SpriteRecord*) {}, [](tev::SpriteDrawParams&) {}},
      {"moved", [](SpriteRecord* s) { TevSpriteMovePos(s, 2.9f, 1.5f, 0); },
       [](tev::SpriteDrawParams& p) {
         // Offset (1, -1) is set first in the loop, hence the +1 and -1.
         p.x = 8;  // trunc(4.7 + 2.9) + 1
         p.y = 3;  // trunc(3.2 + 1.5) - 1
       }},
      {"offset moved", [](SpriteRecord* s) { TevSpriteMoveOffsetPos(s, -3, 2); },
       [](tev::SpriteDrawParams& p) {
         // The offset becomes (1 - 3, -1 + 2) = (-2, 1), so x = trunc(4.7) - 2 = 2 and y =
         // trunc(3.2) + 1 = 4.
         p.x = 2;
         p.y = 4;
       }},
      {"colour", [](SpriteRecord* s) { TevSpriteSetColor(s, 0x80FF8040); },
       [](tev::SpriteDrawParams& p) { p.color = 0x80FF8040; }},
      {"scale", [](SpriteRecord* s) { TevSpriteSetScale(s, 2.0f, 1.5f); },
       [](tev::SpriteDrawParams& p) {
         p.scaleX = 2.0f;
         p.scaleY = 1.5f;
       }},
      {"rotation", [](SpriteRecord* s) { TevSpriteSetRotate(s, 128); },
       [](tev::SpriteDrawParams& p) { p.rotateZ = 128; }},
      {"float rotation", [](SpriteRecord* s) { TevSpriteSetRotateFloat(s, 300.9f); },
       [](tev::SpriteDrawParams& p) { p.rotateZ = 300.9f; }},
      {"three rotations", [](SpriteRecord* s) { TevSpriteSetRotateEx(s, 5, 6, 256); },
       [](tev::SpriteDrawParams& p) { p.rotateZ = 256; }},
      {"additive", [](SpriteRecord* s) { TevSpriteSetRenderMode(s, 2); },
       [](tev::SpriteDrawParams& p) { p.renderMode = 2; }},
      {"source rectangle",
       [](SpriteRecord* s) {
         // Only srcLeft changes from the baseline parameters for this rectangle.
         const TevRect rect{1, 0, 3, 2};
         TevSpriteSetRect(s, &rect);
       },
       [](tev::SpriteDrawParams& p) { p.srcLeft = 1; }},
  };
  for (const Case& c : cases) {
    // Position (4.7, 3.2) with offset (1, -1) truncates to the whole pixel (5, 2) that the
    // baseline parameters below use.
    SpriteRecord* sprite = Shown(3, 2, image, 4.7f, 3.2f);
    TevSpriteSetOffsetPos(sprite, 1, -1);
    c.set(sprite);
    const Pixels drawn = Frame();
    // Sprite() builds the parameters of a plain draw of the image at (5, 2) and Direct() draws
    // them straight through the renderer, so equal frames mean the sprite path hands the renderer
    // exactly these values.
    tev::SpriteDrawParams params = Sprite(sprite->image, 5, 2);
    c.expect(params);
    EXPECT_EQ(drawn, Direct(params)) << c.name;
    Release(sprite);
  }
  // The plain case pixel by pixel: the image's top-left pixel lands at (5, 2).
  SpriteRecord* sprite = Shown(3, 2, image, 4.7f, 3.2f);
  TevSpriteSetOffsetPos(sprite, 1, -1);
  const Pixels frame = Frame();
  // (5, 2) is the image's red top-left pixel, (7, 3) its yellow pixel at (2, 1), and (4, 2) lies
  // just left of the sprite.
  EXPECT_EQ(Pixel(frame, 5, 2), OnBlack(0xFFFF0000));
  EXPECT_EQ(Pixel(frame, 7, 3), OnBlack(0xFFFFFF00));
  EXPECT_EQ(Pixel(frame, 4, 2), 0xFF000000u);
}

TEST_F(SpriteDrawTest, ThePriorityAndZOrderTheNodesAndTheLowerValueDrawsOnTop) {
  // Red has priority 10 and green 5; the lower value draws later, so green covers red.
  SpriteRecord* red = ShownFilled(2, 2, 0xFFFF0000, 0, 0, 10);
  SpriteRecord* green = ShownFilled(2, 2, 0xFF00FF00, 0, 0, 5);
  // Red drawn first onto black, then green drawn over it.
  EXPECT_EQ(Pixel(Frame(), 0, 0), Over(OnBlack(0xFFFF0000), 0xFF00FF00));
  // trunc(7.9) + 5 = 12 draws before red's 10.
  TevSpriteSetPos(green, 0, 0, 7.9f);
  // The node value is trunc(z) + priority: trunc(7.9) + 5 = 12, now above red's 10, so red is
  // drawn on top.
  EXPECT_EQ(green->node->value, 12);
  EXPECT_EQ(Pixel(Frame(), 0, 0), Over(OnBlack(0xFF00FF00), 0xFFFF0000));
  TevSpriteChangePriority(green, 3);
  // TevSpriteChangePriority sets the node value to the priority alone, dropping the z of 7.9.
  EXPECT_EQ(green->node->value, 3);  // z no longer counts
  EXPECT_EQ(Pixel(Frame(), 0, 0), Over(OnBlack(0xFFFF0000), 0xFF00FF00));
  EXPECT_EQ(red->node->value, 10);

  struct Step {
    const char* name;
    std::function<void(SpriteRecord*)> apply;
    int32_t value;
  };
  // A hidden 1 x 1 sprite of priority 100, to trace node values step by step.
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 1, 1, 100));
  // Traced values: 100 + trunc(2.7) = 102; then 50 alone; a move of z by -5 from 2.7 gives -2.3,
  // so 50 + trunc(-2.3) = 48; SetInfo changes priority and z but not the node; the next SetPos
  // uses the stored priority 7 with z 30.5, giving 7 + 30 = 37.
  const Step steps[] = {
      {"z 2.7 and priority 100", [](SpriteRecord* s) { TevSpriteSetPos(s, 0, 0, 2.7f); }, 102},
      {"priority 50 alone", [](SpriteRecord* s) { TevSpriteChangePriority(s, 50); }, 50},
      {"moved to z -2.3", [](SpriteRecord* s) { TevSpriteMovePos(s, 1, 1, -5.0f); }, 48},
      {"SpriteInfo leaves the node",
       [](SpriteRecord* s) {
         SpriteInfo info;
         TevSpriteGetInfo(s, &info);
         info.priority = 7;
         info.z = 30;
         TevSpriteSetInfo(s, &info);
       },
       48},
      {"until the position is set again", [](SpriteRecord* s) { TevSpriteSetPos(s, 0, 0, 30.5f); }, 37},
  };
  for (const Step& step : steps) {
    step.apply(sprite);
    EXPECT_EQ(sprite->node->value, step.value) << step.name;
  }
}

TEST_F(SpriteDrawTest, RectSetPosSelectsACellOfTheDisplaySize) {
  // A strip of four 100-pixel cells in a 400-pixel image.
  SpriteRecord* strip = Keep(TevSpriteCreate(render_, 400, 10, 0));
  ASSERT_EQ(TevSpriteSetOffsetRect(strip, 100, 10), 1);
  struct Case {
    int32_t column;
    int32_t row;
    TevRect expected;
  };
  // Column 5 is past the fourth cell and -1 becomes a huge unsigned column, so both select the
  // last cell; row 1 of a one-row strip selects row 0.
  const Case cases[] = {
      {0, 0, {0, 0, 100, 10}},    {2, 0, {200, 0, 300, 10}},
      {3, 0, {300, 0, 400, 10}},  {5, 0, {300, 0, 400, 10}},  // past the last cell: the last cell
      {-1, 0, {300, 0, 400, 10}},                             // compared unsigned
      {1, 1, {100, 0, 200, 10}},                              // one row only
  };
  for (const Case& c : cases) {
    ASSERT_EQ(TevSpriteRectSetPos(strip, c.column, c.row), 1);
    TevRect rect;
    TevSpriteGetRect(strip, &rect);
    // The rectangle is compared as raw bytes, so all four fields must match.
    EXPECT_EQ(std::memcmp(&rect, &c.expected, sizeof(rect)), 0)
        << c.column << "," << c.row << ": " << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom;
  }

  // Drawn: cells of 2 x 1 pixels, each its own colour.
  const Pixels cells = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF};
  // Six pixels in three 2 x 1 cells of red, green and blue; cell 1 is green and lands at x = 1 and
  // 2 of row 1, with nothing at x = 3.
  SpriteRecord* small = Shown(6, 1, cells, 1, 1);
  TevSpriteSetOffsetRect(small, 2, 1);
  TevSpriteRectSetPos(small, 1, 0);
  const Pixels frame = Frame();
  EXPECT_EQ(Pixel(frame, 1, 1), OnBlack(0xFF00FF00));
  EXPECT_EQ(Pixel(frame, 2, 1), OnBlack(0xFF00FF00));
  EXPECT_EQ(Pixel(frame, 3, 1), 0xFF000000u);
}

TEST_F(SpriteDrawTest, InfoRoundTripCopiesAllButTheSlotSizes) {
  SpriteRecord* a = Keep(TevSpriteCreate(render_, 4, 3, 11));
  TevSpriteViewCtrl(a, 1);
  TevSpriteSetColor(a, 0x12345678);
  TevSpriteSetPos(a, 1.5f, 2.5f, 3.5f);
  TevSpriteSetOffsetPos(a, 4, 5);
  TevSpriteSetOffsetRect(a, 2, 1);
  TevSpriteSetCenterOffset(a, 6, 7);
  TevSpriteSetScale(a, 0.25f, 3.0f);
  TevSpriteSetRotateExFloat(a, 1.25f, 2.5f, 3.75f);
  TevSpriteSetRenderMode(a, 2);
  TevSpriteSetLayer(a, 9);
  TevSpriteSetAddressUV(a, 1);
  SpriteInfo info;
  // Filling with 0xAB shows which bytes TevSpriteGetInfo writes and which it leaves as they were.
  std::memset(&info, 0xAB, sizeof(info));
  ASSERT_EQ(TevSpriteGetInfo(a, &info), 1);
  // The centre offset of (6, 7) comes back as (-6, -7).
  EXPECT_EQ(info.centerX, -6);  // stored negated
  EXPECT_EQ(info.centerY, -7);
  EXPECT_EQ(info.slotWidth, 4);
  EXPECT_EQ(info.slotHeight, 3);
  // The name and zeros up to byte 342; byte 343 stays the caller's.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  // 259 zero bytes from byte 84 up to byte 342 hold the empty name and the zero fill after it.
  EXPECT_EQ(std::count(bytes + 84, bytes + 343, 0), 259);
  EXPECT_EQ(bytes[343], 0xAB);
  // Fields without a setter, and a name filling all 260 bytes.
  info.skewX = 0.5f;
  info.skewY = -0.5f;
  info.perspective = 1;
  // All 260 name bytes set to 'n' with no terminator.
  std::memset(info.name, 'n', sizeof(info.name));
  ASSERT_EQ(TevSpriteSetInfo(a, &info), 1);
  // Bytes the engine leaves as the caller's must match in both copies.
  SpriteInfo first;
  std::memset(&first, 0, sizeof(first));
  ASSERT_EQ(TevSpriteGetInfo(a, &first), 1);
  // Read back the name has 259 characters: the stored copy ends in a terminator.
  EXPECT_EQ(std::string(first.name), std::string(259, 'n'));

  // Onto another sprite: everything but the slot sizes, the image size included.
  SpriteRecord* b = Keep(TevSpriteCreate(render_, 8, 6, 0));
  ASSERT_EQ(TevSpriteSetInfo(b, &first), 1);
  SpriteInfo second;
  std::memset(&second, 0, sizeof(second));
  ASSERT_EQ(TevSpriteGetInfo(b, &second), 1);
  // SpriteInfo compared in two parts, skipping the 8 bytes of slotWidth and slotHeight that each
  // sprite reports from its own image.
  const size_t slotAt = offsetof(SpriteInfo, slotWidth);
  EXPECT_EQ(std::memcmp(&first, &second, slotAt), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&first) + slotAt + 8,
                        reinterpret_cast<const uint8_t*>(&second) + slotAt + 8, sizeof(SpriteInfo) - slotAt - 8),
            0);
  // The image size travels with SetInfo: b now reports a's 4 x 3.
  EXPECT_EQ(second.imageWidth, 4);
  EXPECT_EQ(second.imageHeight, 3);
  EXPECT_EQ(second.slotWidth, 8);  // its own image's
  EXPECT_EQ(second.slotHeight, 6);

  // A header-only record has no slot: those bytes stay the caller's.
  SpriteRecord* header = TevSpriteInfoCreate(nullptr, 5, 6, 0);
  ASSERT_NE(header, nullptr);
  std::memset(&info, 0xAB, sizeof(info));
  ASSERT_EQ(TevSpriteGetInfo(header, &info), 1);
  // The slot width was not written, so it keeps the 0xAB fill.
  EXPECT_EQ(static_cast<uint32_t>(info.slotWidth), 0xABABABABu);
  EXPECT_EQ(info.imageWidth, 5);
  EXPECT_EQ(info.imageHeight, 6);
  EXPECT_EQ(TevSpriteRelease(render_, header), 1);
}

TEST_F(SpriteDrawTest, SpriteInfoCannotMakeTheRendererReadBeyondTheImage) {
  SpriteRecord* sprite = ShownFilled(2, 2, 0xFFFFFFFF, 0, 0);
  SpriteInfo info;
  TevSpriteGetInfo(sprite, &info);
  // Sizes of 5000 set through SpriteInfo on a 2 x 2 image; the frame shows only the real 2 x 2
  // pixels, black beyond them.
  info.imageWidth = info.imageHeight = 5000;
  info.width = info.height = 5000;
  TevSpriteSetInfo(sprite, &info);
  TevSpriteSetRect(sprite, nullptr);  // (0, 0, 5000, 5000) of a 2x2 image
  const Pixels frame = Frame();
  EXPECT_EQ(Pixel(frame, 1, 1), 0xFFFCFCFCu);
  EXPECT_EQ(Pixel(frame, 2, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(frame, 0, 2), 0xFF000000u);
  // Cells and hits beyond the real image read no pixel.
  TevSpriteRectSetPos(sprite, 3, 3);
  TevSpriteSetRect(sprite, nullptr);
  // Cell (3, 3) of a 5000-pixel display size lies far past the image; with the alpha test on, a
  // point there counts as a hit without reading a pixel.
  EXPECT_EQ(TevSpriteHit(sprite, 4000, 4000, 1), 1);  // beyond the image: a hit
  // Painting still fills only the real image, which then draws green at (1, 1).
  EXPECT_EQ(TevSpritePaint(sprite, nullptr, 0xFF00FF00), 1);
  EXPECT_EQ(Pixel(Frame(), 1, 1), OnBlack(0xFF00FF00));
}

TEST_F(SpriteDrawTest, HitTestsAtTheEdgesAndOnTransparentPixels) {
  Pixels image(4 * 3, 0xFFFFFFFF);
  image[1 * 4 + 1] = 0x00FFFFFF;  // transparent at (1, 1)
  // Position (3.9, 4.2) truncates to (3, 4); with offset (1, 0) the image covers columns 4 to 7
  // and rows 4 to 6.
  SpriteRecord* sprite = Shown(4, 3, image, 3.9f, 4.2f);
  TevSpriteSetOffsetPos(sprite, 1, 0);  // the image's corner at (4, 4)
  struct Case {
    int32_t x, y, alphaTest, hit;
  };
  // (5, 5) is image pixel (1, 1), the transparent one: a hit without the alpha test, a miss with
  // it.
  const Case cases[] = {
      {4, 4, 0, 1}, {7, 4, 0, 1},                                            // first and last column
      {8, 4, 0, 0},                                                          // right of the last column
      {3, 4, 0, 0}, {4, 3, 0, 0}, {4, 6, 0, 1}, {4, 7, 0, 0}, {5, 5, 0, 1},  // transparent, not tested
      {5, 5, 1, 0},                                                          // transparent, tested
      {4, 4, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TevSpriteHit(sprite, c.x, c.y, c.alphaTest), c.hit) << c.x << "," << c.y << " test " << c.alphaTest;

  // A source rectangle moves both the area and the pixels tested.
  const TevRect rect{1, 1, 3, 3};
  TevSpriteSetRect(sprite, &rect);
  EXPECT_EQ(TevSpriteHit(sprite, 4, 4, 1), 0);  // image pixel (1, 1)
  EXPECT_EQ(TevSpriteHit(sprite, 5, 4, 1), 1);
  EXPECT_EQ(TevSpriteHit(sprite, 6, 4, 0), 0);  // right of the rectangle
  TevSpriteViewCtrl(sprite, 0);
  // A hidden sprite never hits, whatever its pixels.
  EXPECT_EQ(TevSpriteHit(sprite, 5, 4, 0), 0);  // hidden
}

// A render callback whose object is not a sprite, so the foreground walk has a node it must skip.
int32_t OtherCallback(void*, void*) { return 1; }

TEST_F(SpriteDrawTest, TheForegroundIsTheHitSpriteOfSmallestPriorityTheLaterOnTies) {
  SpriteRecord* a = ShownFilled(2, 2, 0xFFFFFFFF, 0, 0, 10);
  SpriteRecord* b = ShownFilled(2, 2, 0xFFFFFFFF, 0, 0, 5);
  // c ties with b on priority 5 and is created later.
  SpriteRecord* c = ShownFilled(2, 2, 0x00FFFFFF, 0, 0, 5);  // transparent, later than b
  SpriteRecord* other = ShownFilled(2, 2, 0xFFFFFFFF, 0, 0, 0);
  int32_t notASprite = 0;
  // Its priority -100 sorts before every sprite, so the walk meets it first.
  TevRenderInsert(render_, &notASprite, OtherCallback, -100);  // never a sprite
  TevSpriteChangePriority(other, 1);
  // other's priority 1 would beat a, b and c, but it is hidden and skipped.
  TevSpriteViewCtrl(other, 0);

  // Without the alpha test the later c wins the tie at 5; with it, c's transparent pixels pass the
  // choice to b, and hiding b leaves a.
  EXPECT_EQ(TevSpriteGetForeground(1, 1, 0), c);
  EXPECT_EQ(TevSpriteGetForeground(1, 1, 1), b);  // c's pixels are transparent
  TevSpriteViewCtrl(b, 0);
  EXPECT_EQ(TevSpriteGetForeground(1, 1, 1), a);
  // x = 2 lies past every 2 x 2 sprite at the origin.
  EXPECT_EQ(TevSpriteGetForeground(2, 1, 0), nullptr);
  // With no active render list the walk returns null and sets ErrorInvalidHandle.
  TevRenderSetActive(nullptr);
  sys::setLastError(0);
  EXPECT_EQ(TevSpriteGetForeground(1, 1, 0), nullptr);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
  // The active list is restored for TearDown's release.
  TevRenderSetActive(render_);
}

TEST_F(SpriteDrawTest, ReleaseArraySkipsNullEntriesAndClearsEveryEntry) {
  const int32_t blocks = TevGetAllocCount();
  // A null entry between two live sprites; the first is shown and painted so a drawn sprite is
  // released too.
  SpriteRecord* sprites[3] = {TevSpriteCreate(render_, 2, 2, 0), nullptr, TevSpriteCreate(render_, 3, 3, 0)};
  ASSERT_NE(sprites[0], nullptr);
  ASSERT_NE(sprites[2], nullptr);
  TevSpriteViewCtrl(sprites[0], 1);
  TevSpritePaint(sprites[0], nullptr, 0xFFFFFFFF);
  // The array release returns 0 here, yet clears every entry and frees every block.
  EXPECT_EQ(TevSpriteReleaseArray(render_, sprites, 3), 0);
  EXPECT_EQ(sprites[0], nullptr);
  EXPECT_EQ(sprites[1], nullptr);
  EXPECT_EQ(sprites[2], nullptr);
  EXPECT_EQ(TevGetAllocCount(), blocks) << "records, images and nodes are freed";
  // The render list has no node left, and the frame draws nothing.
  EXPECT_EQ(render_->head.next, nullptr);
  EXPECT_EQ(Frame(), Pixels(size_t(Width) * Height, 0xFF000000u));
}

TEST_F(SpriteDrawTest, ReleaseFindsTheNodeWhenGivenNoRenderList) {
  const int32_t blocks = TevGetAllocCount();
  SpriteRecord* sprite = TevSpriteCreate(render_, 2, 2, 0);
  // The capture checks that a release with a null render list writes no debug output.
  testing_support::DebugOutputCapture capture;
  // Given no render list, the release still finds and unlinks the sprite's node.
  EXPECT_EQ(TevSpriteRelease(nullptr, sprite), 1);
  EXPECT_EQ(render_->head.next, nullptr) << "no node is left to draw a freed sprite";
  EXPECT_EQ(TevGetAllocCount(), blocks);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(SpriteDrawTest, PaintFillsTheRectangleClippedToTheImage) {
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 4, 3, 0));
  // topLeft clips to columns 0 and 1 of row 0; beyond clips to the single pixel (3, 2).
  const TevRect topLeft{-2, -2, 2, 1};
  const TevRect beyond{3, 2, 100, 100};
  EXPECT_EQ(TevSpritePaint(sprite, &topLeft, 0xFFFF0000), 1);
  EXPECT_EQ(TevSpritePaint(sprite, &beyond, 0xFF00FF00), 1);
  int32_t width = 0, height = 0;
  const uint32_t* pixels = TevSpriteLock(sprite, &width, &height);
  ASSERT_NE(pixels, nullptr);
  // The lock's outputs report pitch 4 and 3 rows.
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  const uint32_t r = 0xFFFF0000, g = 0xFF00FF00;
  EXPECT_EQ(Pixels(pixels, pixels + 12), (Pixels{r, r, 0, 0,  //
                                                 0, 0, 0, 0,  //
                                                 0, 0, 0, g}));
  TevSpriteUnlock(sprite);
  EXPECT_EQ(TevSpritePaint(sprite, nullptr, 7), 1);
  // The lock accepts null pitch and row pointers.
  pixels = TevSpriteLock(sprite, nullptr, nullptr);
  EXPECT_EQ(Pixels(pixels, pixels + 12), Pixels(12, 7));
  TevSpriteUnlock(sprite);

  // A header-only record has no pixels.
  SpriteRecord* header = TevSpriteInfoCreate(nullptr, 4, 4, 0);
  sys::setLastError(0);
  EXPECT_EQ(TevSpritePaint(header, nullptr, 7), 0);
  EXPECT_EQ(TevSpriteLock(header, &width, &height), nullptr);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
  TevSpriteRelease(render_, header);
}

TEST_F(SpriteDrawTest, TheDrawWaitsForAnotherThreadsLockButNeverForItsOwn) {
  SpriteRecord* sprite = ShownFilled(1, 1, 0xFF000000, 0, 0);
  std::atomic<bool> locked{false};
  // The writer holds the lock for 50 ms before writing white, so a draw that did not wait would
  // show the old black pixel.
  std::thread writer([&] {
    uint32_t* pixels = TevSpriteLock(sprite, nullptr, nullptr);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pixels[0] = 0xFFFFFFFF;
    TevSpriteUnlock(sprite);
  });
  while (!locked) std::this_thread::yield();
  EXPECT_EQ(Pixel(Frame(), 0, 0), 0xFFFCFCFCu) << "drawn after the writer finished";
  writer.join();
  // After the unlock the lock count is back to 0.
  EXPECT_EQ(sprite->locked.load(), 0);

  // The frame render's own thread holding the lock: drawn at once.
  uint32_t* pixels = TevSpriteLock(sprite, nullptr, nullptr);
  pixels[0] = 0xFF0000FF;
  EXPECT_EQ(Pixel(Frame(), 0, 0), OnBlack(0xFF0000FF));
  EXPECT_EQ(TevSpriteUnlock(sprite), 1);
}

TEST_F(SpriteDrawTest, AspectConversionMovesOnlyInFullScreenFill) {
  TevRect monitor{0, 0, 0, 0};
  // Only the monitor's size is used, to give the output rectangle a ratio of about 2 against it.
  ASSERT_GE(tev::GetMonitorRectAtPoint(&monitor), 0);
  TevSystemParameters& params = tev::g_system->params;
  params.virtualWidth = 800;
  params.virtualHeight = 600;
  params.windowX = params.windowY = 0;
  // An output rectangle half the monitor's size in each direction: ratios 2.
  const int32_t mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
  // Half the monitor in each direction; with odd sizes, integer halving makes sx and sy a little
  // above 2.
  renderer_->geometry.outputRect = {0, 0, mw / 2, mh / 2};
  const float sx = float(mw) / float(mw / 2), sy = float(mh) / float(mh / 2);
  // With sx = 2, dx = 400 - 800 = -400; dy follows the same way from the centre's 300.
  const int32_t dx = 400 - int32_t(400 * sx), dy = 300 - int32_t(300 * sy);
  struct Case {
    int32_t fullScreen, aspect, type;
    float x, y, expectedX, expectedY;
  };
  // Type 4 scales about the centre (400, 300): with ratios of 2, (500, 100) becomes (600, -100);
  // types 1 to 3 shift by dx and dy, type 2 on x only and type 3 on y only.
  const Case cases[] = {
      {1, 3, 4, 500, 100, (500 - 400) * sx + 400, (100 - 300) * sy + 300},
      {1, 3, 1, 500, 100, 500.0f - dx, 100.0f - dy},  // right of the centre: towards it
      {1, 3, 1, 100, 100, 100.0f + dx, 100.0f - dy},
      {1, 3, 2, 500, 100, 500.0f - dx, 100},
      {1, 3, 3, 500, 100, 500, 100.0f - dy},
      {1, 3, 0, 500, 100, 500, 100},  // type 0: nothing
      {0, 3, 4, 500, 100, 500, 100},  // window mode: nothing
      {1, 1, 4, 500, 100, 500, 100},  // another aspect mode: nothing
  };
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 1, 1, 0));
  for (const Case& c : cases) {
    // Only full screen with aspect mode 3 converts; the last three cases expect no change.
    params.fullScreen = c.fullScreen;
    params.aspectMode = c.aspect;
    TevSpriteSetPos(sprite, c.x, c.y, 0);
    TevSpriteConvertAspectPosition(sprite, c.type);
    SpriteInfo info;
    TevSpriteGetInfo(sprite, &info);
    EXPECT_EQ(info.x, c.expectedX) << c.fullScreen << c.aspect << c.type;
    EXPECT_EQ(info.y, c.expectedY) << c.fullScreen << c.aspect << c.type;
  }
  // No output area: no ratio, nothing moves.
  params.fullScreen = 1;
  params.aspectMode = 3;
  // An empty output rectangle gives no ratio, so the position stays 500.
  renderer_->geometry.outputRect = {0, 0, 0, 0};
  TevSpriteSetPos(sprite, 500, 100, 0);
  TevSpriteConvertAspectPosition(sprite, 4);
  EXPECT_EQ(sprite->x, 500.0f);
}

TEST_F(SpriteDrawTest, EveryExportGivenANullHandleSetsTheLastErrorAndGivesZero) {
  SpriteRecord* live = Keep(TevSpriteCreate(render_, 2, 2, 0));
  SpriteRecord* null = nullptr;
  TevRect rect{0, 0, 1, 1};
  SpriteInfo info{};
  int32_t w = 0, h = 0;
  struct Case {
    const char* name;
    std::function<intptr_t()> call;
  };
  // Each case passes a null handle, or a live sprite with a null output pointer; exports returning
  // void yield 0 through the comma operator so only the error code is checked.
  const Case cases[] = {
      {"TevSpriteCreate", [&] { return intptr_t(TevSpriteCreate(nullptr, 2, 2, 0)); }},
      {"TevSpriteLoad", [&] { return intptr_t(TevSpriteLoad(nullptr, "a.png", 0)); }},
      {"TevSpriteLoadMemory", [&] { return intptr_t(TevSpriteLoadMemory(nullptr, "a", "xx", 2, 0)); }},
      {"TevSpriteCreateText", [&] { return intptr_t(TevSpriteCreateText(nullptr, "a", 0, 0)); }},
      {"TevSpriteCreateTextEx", [&] { return intptr_t(TevSpriteCreateTextEx(null, "a", 0, 0, 0)); }},
      {"TevSpriteCopy list", [&] { return intptr_t(TevSpriteCopy(nullptr, live, &rect, &rect, 0)); }},
      {"TevSpriteCopy source", [&] { return intptr_t(TevSpriteCopy(render_, null, &rect, &rect, 0)); }},
      {"TevSpriteRelease", [&] { return intptr_t(TevSpriteRelease(render_, null)); }},
      {"TevSpriteReleaseArray", [&] { return intptr_t(TevSpriteReleaseArray(render_, nullptr, 2)); }},
      {"TevSpriteViewCtrl", [&] { return intptr_t(TevSpriteViewCtrl(null, 1)); }},
      {"TevSpriteViewIs", [&] { return intptr_t(TevSpriteViewIs(null)); }},
      {"TevSpriteSetColor", [&] { return intptr_t(TevSpriteSetColor(null, 1)); }},
      {"TevSpriteSetPos", [&] { return intptr_t(TevSpriteSetPos(null, 1, 1, 1)); }},
      {"TevSpriteMovePos", [&] { return intptr_t(TevSpriteMovePos(null, 1, 1, 1)); }},
      {"TevSpriteSetOffsetPos", [&] { return intptr_t(TevSpriteSetOffsetPos(null, 1, 1)); }},
      {"TevSpriteMoveOffsetPos", [&] { return intptr_t(TevSpriteMoveOffsetPos(null, 1, 1)); }},
      {"TevSpriteChangePriority", [&] { return intptr_t(TevSpriteChangePriority(null, 1)); }},
      {"TevSpriteSetScale", [&] { return intptr_t(TevSpriteSetScale(null, 1, 1)); }},
      {"TevSpriteSetRotate", [&] { return intptr_t(TevSpriteSetRotate(null, 1)); }},
      {"TevSpriteSetRotateFloat", [&] { return intptr_t(TevSpriteSetRotateFloat(null, 1)); }},
      {"TevSpriteSetRotateEx", [&] { return intptr_t(TevSpriteSetRotateEx(null, 1, 1, 1)); }},
      {"TevSpriteSetRotateExFloat", [&] { return intptr_t(TevSpriteSetRotateExFloat(null, 1, 1, 1)); }},
      {"TevSpriteSetRenderMode", [&] { return intptr_t(TevSpriteSetRenderMode(null, 1)); }},
      {"TevSpriteSetLayer", [&] { return intptr_t(TevSpriteSetLayer(null, 1)); }},
      {"TevSpriteSetCenterOffset", [&] { return TevSpriteSetCenterOffset(null, 1, 1), intptr_t(0); }},
      {"TevSpriteSetAddressUV", [&] { return TevSpriteSetAddressUV(null, 1), intptr_t(0); }},
      {"TevSpriteSetOffsetRect", [&] { return intptr_t(TevSpriteSetOffsetRect(null, 1, 1)); }},
      {"TevSpriteSetRect", [&] { return intptr_t(TevSpriteSetRect(null, &rect)); }},
      {"TevSpriteGetRect", [&] { return intptr_t(TevSpriteGetRect(null, &rect)); }},
      {"TevSpriteGetRect rectangle", [&] { return intptr_t(TevSpriteGetRect(live, nullptr)); }},
      {"TevSpriteRectSetPos", [&] { return intptr_t(TevSpriteRectSetPos(null, 1, 1)); }},
      {"TevSpriteGetWidth", [&] { return intptr_t(TevSpriteGetWidth(null)); }},
      {"TevSpriteGetHeight", [&] { return intptr_t(TevSpriteGetHeight(null)); }},
      {"TevSpriteGetInfo", [&] { return intptr_t(TevSpriteGetInfo(null, &info)); }},
      {"TevSpriteGetInfo record", [&] { return intptr_t(TevSpriteGetInfo(live, nullptr)); }},
      {"TevSpriteSetInfo", [&] { return intptr_t(TevSpriteSetInfo(null, &info)); }},
      {"TevSpriteSetInfo record", [&] { return intptr_t(TevSpriteSetInfo(live, nullptr)); }},
      {"TevSpriteConvertAspectPosition", [&] { return TevSpriteConvertAspectPosition(null, 4), intptr_t(0); }},
      {"TevSpriteHit", [&] { return intptr_t(TevSpriteHit(null, 0, 0, 0)); }},
      {"TevSpriteLock", [&] { return intptr_t(TevSpriteLock(null, &w, &h)); }},
      {"TevSpriteUnlock", [&] { return intptr_t(TevSpriteUnlock(null)); }},
      {"TevSpritePaint", [&] { return intptr_t(TevSpritePaint(null, nullptr, 0)); }},
  };
  // Counted before the calls, so any block a failing call allocates and keeps shows up below.
  const int32_t blocks = TevGetAllocCount();
  for (const Case& c : cases) {
    // Cleared before each call, so each case must set the error itself.
    sys::setLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle) << c.name;
  }
  EXPECT_EQ(TevGetAllocCount(), blocks) << "nothing half-made is left";
  // The live sprite's width is still 2 after the null out-pointer calls.
  EXPECT_EQ(live->width, 2);  // the live sprite was only read

  // A handle holding a debug-heap fill pattern is refused by TevSpriteGetInfo.
  auto* stale = reinterpret_cast<SpriteRecord*>(uintptr_t{0xDDDDDDDDDDDDDDDDu});
  EXPECT_EQ(TevSpriteGetInfo(stale, &info), 0);
}

// A whole engine: a task made by the first function creates and shows a
// sprite in the task pass of some frame; the frame render of that same frame
// draws it.
class SpriteEngineTest : public engine_host::EngineHostTest {};

TEST_F(SpriteEngineTest, ASpriteShownInTheTaskPassIsDrawnInTheSameFrame) {
  // Static, so the captureless lambdas below can reach them as function pointers.
  static TevRender* render = nullptr;
  static SpriteRecord* sprite = nullptr;
  static std::atomic<int> framesDrawn{0};
  static std::atomic<int> createdBeforeFrame{-1};
  static std::atomic<uint32_t> firstPixel{0};
  // Reset because statics keep their values from any earlier run.
  framesDrawn = 0;
  createdBeforeFrame = -1;
  engine_host::g_first = [] {
    render = TevRenderInit();
    TevRenderSetActive(render);
    TevTaskCreate(
        [](void*) -> int32_t {
          // The sprite is made once, only after two frames have been drawn, and the count at that
          // moment is kept.
          if (!sprite && framesDrawn.load() >= 2) {
            sprite = TevSpriteCreate(render, 4, 4, 0);
            TevSpritePaint(sprite, nullptr, 0xFFFFFFFFu);
            TevSpriteSetPos(sprite, 10, 20, 0);
            TevSpriteViewCtrl(sprite, 1);
            createdBeforeFrame = framesDrawn.load();
          }
          return 1;
        },
        nullptr, 0, nullptr, 1, nullptr, "SpriteTask");
    return 1;
  };
  // On exit the sprite is released before its render list is uninitialised.
  engine_host::g_exit = [](void*) {
    TevSpriteRelease(render, sprite);
    sprite = nullptr;
    TevRenderUninit(render);
  };
  params_.virtualWidth = 64;
  params_.virtualHeight = 48;
  ASSERT_EQ(TevInit(&params_), 1);
  // The engine's active renderer is taken as the software renderer to install the frame hook.
  auto* renderer = static_cast<tev::DibRenderer*>(tev::ActiveRenderer());
  ASSERT_NE(renderer, nullptr);
  renderer->SetFrameHook([](const tev::PixelBuffer& back) {
    // The hook's frame index is the count before this frame, so frame == created is the first
    // frame drawn after the task pass that made the sprite.
    const int frame = framesDrawn.fetch_add(1);
    const int created = createdBeforeFrame.load();
    if (created < 0) return;
    // (11, 21) lies inside the 4 x 4 sprite placed at (10, 20).
    if (frame == created) firstPixel = back.pixels[size_t(21) * back.width + 11];
    // Two frames after the check the engine is told to end, so TevRun returns.
    if (frame == created + 2) TevEnd();
  });
  EXPECT_EQ(TevRun(), 0);
  EXPECT_GE(createdBeforeFrame.load(), 2);
  // White drawn over black reads 0xFFFCFCFC, as in the draw tests above.
  EXPECT_EQ(firstPixel.load(), 0xFFFCFCFCu) << "the frame that followed the task pass drew the sprite";
  EXPECT_EQ(TevUninit(), 1);
}

}  // namespace
