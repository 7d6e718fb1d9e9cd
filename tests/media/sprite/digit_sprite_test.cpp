// Digit sprites: which cell each place shows, how many places a value uses,
// and where the places stand.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "media/sprite/sprite_fixture.h"

namespace {

using sprite_testing::SpriteTest;

// Each test builds a fresh row of digit sprites with MakeDigits, then reads back with Cells()
// which strip cell each sprite shows.
class DigitSpriteTest : public SpriteTest {
 protected:
  // count sprites of a 14-cell strip of 3 x 5 cells.
  void MakeDigits(int32_t count) {
    digits_.clear();
    for (int32_t i = 0; i < count; ++i) {
      SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 3 * 14, 5, 100));
      TevSpriteSetOffsetRect(sprite, 3, 5);
      digits_.push_back(sprite);
    }
  }
  // The cell each sprite shows, -1 when hidden.
  std::vector<int32_t> Cells() {
    std::vector<int32_t> cells;
    for (SpriteRecord* sprite : digits_) {
      TevRect rect{};
      TevSpriteGetRect(sprite, &rect);
      // A cell is the rectangle's left edge divided by the cell width 3, so left 33 gives cell 11.
      // A hidden sprite reads -1 whatever its rectangle.
      cells.push_back(TevSpriteViewIs(sprite) ? rect.left / 3 : -1);
    }
    return cells;
  }
  std::vector<SpriteRecord*> digits_;
};

TEST_F(DigitSpriteTest, DrawShowsTheCellsOfEachPlace) {
  struct Case {
    int32_t value, count;
    uint32_t flags;
    int32_t used;
    std::vector<int32_t> cells;  // sprite 0 (rightmost) first
  };
  // From these cases: flag 1 adds a sign place after the digits (cell 11 for -45, 10 for 45), and
  // flag 2 pads the spare places with cell 0. Flags 4 and 8 add cell 12 or 13. When places run
  // short, the sign keeps the last one.
  const Case cases[] = {
      {-45, 5, 1, 3, {5, 4, 11, -1, -1}},
      {45, 5, 1, 3, {5, 4, 10, -1, -1}},
      {7, 3, 2, 3, {7, 0, 0}},
      {0, 3, 0, 1, {0, -1, -1}},
      {12, 3, 4, 2, {2, 12, -1}},
      {12, 3, 8, 2, {2, 13, -1}},
      // Never more places than the caller's count.
      {123456, 3, 0, 3, {6, 5, 4}},
      {-45, 2, 1, 2, {5, 11}},
      // The most negative value.
      {INT_MIN, 11, 1, 11, {8, 4, 6, 3, 8, 4, 7, 4, 1, 2, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    MakeDigits(c.count);
    EXPECT_EQ(TevNumberDraw(digits_.data(), c.value, c.count, c.flags), c.used);
    EXPECT_EQ(Cells(), c.cells);
  }
}

TEST_F(DigitSpriteTest, PlacesOfAValue) {
  struct Case {
    int32_t value, places;
  };
  // Only digits are counted, so -100 gives 3 and INT_MIN gives 10.
  for (const Case& c : {Case{0, 1}, Case{-100, 3}, Case{9, 1}, Case{10, 2}, Case{INT_MAX, 10}, Case{INT_MIN, 10}})
    EXPECT_EQ(TevNumberGetPlace(c.value), c.places) << c.value;
}

TEST_F(DigitSpriteTest, PlacesStandRightToLeft) {
  MakeDigits(3);
  // Sprite 0 is the rightmost. With cells 3 wide starting at x 10, it stands at 10 + 2 × 3 = 16.
  EXPECT_EQ(TevNumberSet(digits_.data(), 10, 20, 3), 1);
  SpriteInfo info{};
  const float expected[] = {16, 13, 10};
  for (int i = 0; i < 3; ++i) {
    TevSpriteGetInfo(digits_[i], &info);
    EXPECT_EQ(info.x, expected[i]);
    EXPECT_EQ(info.y, 20);
  }
  // From x 0, sprite 0 again lands at 16, which is two steps of 8.
  EXPECT_EQ(TevNumberSetEx(digits_.data(), 0, 0, 8, 3), 1);
  TevSpriteGetInfo(digits_[0], &info);
  EXPECT_EQ(info.x, 16);
  EXPECT_EQ(TevSameNumberDraw(digits_.data(), 3, 13), 1);
  EXPECT_EQ(Cells(), (std::vector<int32_t>{13, 13, 13}));
  EXPECT_EQ(TevNumberDrawCtrl(digits_.data(), 3, 0), 1);
  EXPECT_EQ(Cells(), (std::vector<int32_t>{-1, -1, -1}));
}

TEST_F(DigitSpriteTest, NullEntriesAreSkipped) {
  MakeDigits(2);
  // The null sits at place 1. So 98 draws 8 on the first sprite, skips the 9, and the second real
  // sprite gets the padding cell 0. The return still counts three places.
  digits_.insert(digits_.begin() + 1, nullptr);
  EXPECT_EQ(TevNumberDraw(digits_.data(), 98, 3, 2), 3);
  TevRect rect{};
  TevSpriteGetRect(digits_[2], &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(TevNumberDraw(nullptr, 1, 1, 0), 0);
}

}  // namespace
