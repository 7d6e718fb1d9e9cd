// The canvas the system layer's own windows are drawn on: every drawing
// call takes boxes and positions anywhere, however far off the canvas or
// however large, and draws only what falls on it.
#include "text_canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "sys/text_codec.h"

namespace {

using sys::detail::Box;
using sys::detail::Canvas;

// The canvas is Side by Side pixels, so every expected rectangle below lies within columns and
// rows 0 to 9.
constexpr int32_t Side = 10;
// Paint is nonzero, so any pixel a call draws differs from the 0 that an untouched pixel of a
// fresh canvas must keep.
constexpr uint32_t Paint = 0xFF123456;

// Where the canvas must show Paint after a call; everything else stays 0.
struct Expected {
  // A Box is read as x, y, width, height: fill {2, 3, 4, 5} covers columns 2 to 5 and rows 3 to 7,
  // so it is expected as {2, 3, 6, 8}.
  int32_t left, top, right, bottom;  // [left, right) x [top, bottom); empty: nothing
  bool frameOnly = false;            // only the rectangle's outermost pixels
};

// Pixel test for one expectation: inside the half-open rectangle, and with frameOnly also on its
// first or last column or row. For {1, 1, 6, 5, true}, (3, 2) is inside but on no edge, so false,
// and (5, 2) has x == right - 1, so true; {0, 0, 0, 0} is false everywhere.
bool Painted(const Expected& e, int32_t x, int32_t y) {
  if (x < e.left || x >= e.right || y < e.top || y >= e.bottom) return false;
  return !e.frameOnly || x == e.left || x == e.right - 1 || y == e.top || y == e.bottom - 1;
}

TEST(CanvasTest, FillAndFrameDrawOnlyWhatFallsOnTheCanvas) {
  // The extreme cases put x + width or y + height past INT32_MAX or below INT32_MIN, so they only
  // pass if the canvas clips without wrapping round. A frame of {-1, -1, 12, 12} has all four
  // sides one pixel off the canvas and must draw nothing inside it.
  const struct {
    const char* what;
    std::function<void(Canvas&)> draw;
    Expected expected;
  } cases[] = {
      {"fill inside", [](Canvas& c) { c.fill({2, 3, 4, 5}, Paint); }, {2, 3, 6, 8}},
      {"fill past the right edge", [](Canvas& c) { c.fill({20, 0, 1, Side}, Paint); }, {0, 0, 0, 0}},
      {"fill past the bottom", [](Canvas& c) { c.fill({0, 12, Side, 3}, Paint); }, {0, 0, 0, 0}},
      {"fill over the top left corner", [](Canvas& c) { c.fill({-5, -5, 8, 8}, Paint); }, {0, 0, 3, 3}},
      {"fill of the largest size", [](Canvas& c) { c.fill({5, 5, INT32_MAX, INT32_MAX}, Paint); }, {5, 5, Side, Side}},
      {"fill from the far end", [](Canvas& c) { c.fill({INT32_MAX, INT32_MAX, INT32_MAX, 1}, Paint); }, {0, 0, 0, 0}},
      {"fill from the far start", [](Canvas& c) { c.fill({INT32_MIN, 0, 2, Side}, Paint); }, {0, 0, 0, 0}},
      {"fill of a negative width", [](Canvas& c) { c.fill({8, 0, -4, Side}, Paint); }, {0, 0, 0, 0}},
      {"frame inside", [](Canvas& c) { c.frame({1, 1, 5, 4}, Paint); }, {1, 1, 6, 5, true}},
      {"frame round the canvas", [](Canvas& c) { c.frame({-1, -1, Side + 2, Side + 2}, Paint); }, {0, 0, 0, 0}},
      {"frame past the right edge", [](Canvas& c) { c.frame({Side, 2, 4, 4}, Paint); }, {0, 0, 0, 0}},
      {"frame of the largest size", [](Canvas& c) { c.frame({INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}, Paint); },
       {0, 0, 0, 0}},
      {"frame of no size", [](Canvas& c) { c.frame({3, 3, 0, -2}, Paint); }, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh canvas, so no pixel from an earlier case can be counted.
    Canvas canvas(Side, Side);
    c.draw(canvas);
    // Every pixel is checked, not just the expected area, so a stray pixel anywhere fails the case
    // at its coordinates.
    for (int32_t y = 0; y < Side; ++y)
      for (int32_t x = 0; x < Side; ++x)
        ASSERT_EQ(canvas.pixel(x, y), Painted(c.expected, x, y) ? Paint : 0u) << x << ", " << y;
  }
}

TEST(CanvasTest, TextFarOffTheCanvasDrawsNothing) {
  // Without a usable face there is nothing to lay out, so the test is skipped rather than failed.
  std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, 16);
  if (!face) GTEST_SKIP() << "no system font face";
  const std::string text = sys::fromUtf8("名前の入力");
  // The clip box starts at INT32_MIN / 2 with width INT32_MAX, so its far edge is 1073741823 and
  // never overflows; it covers the whole canvas and leaves the text position alone to decide what
  // shows.
  const Box everywhere{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX};
  const struct {
    const char* what;
    int32_t x, y;
  } cases[] = {
      {"right of it", Side + 1, 0},         {"below it", 0, Side + 1},
      {"at the far end", INT32_MAX, 0},     {"at the far start", INT32_MIN, 0},
      {"far below", 0, INT32_MAX},          {"far above", 0, INT32_MIN},
      {"left of it", -200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(Side, Side);
    // From INT32_MAX or INT32_MIN, adding glyph advances must not wrap round onto the canvas;
    // every pixel has to stay 0.
    canvas.text(face.get(), c.x, c.y, text, Paint, everywhere);
    for (int32_t y = 0; y < Side; ++y)
      for (int32_t x = 0; x < Side; ++x) ASSERT_EQ(canvas.pixel(x, y), 0u) << x << ", " << y;
  }
  // On the canvas it does draw, within its clip box only.
  Canvas canvas(Side, Side);
  // The clip box {0, 0, 5, Side} allows columns 0 to 4 only.
  canvas.text(face.get(), 0, 0, text, Paint, {0, 0, 5, Side});
  bool drawn = false;
  for (int32_t y = 0; y < Side; ++y)
    for (int32_t x = 0; x < Side; ++x) {
      if (x >= 5) {
        ASSERT_EQ(canvas.pixel(x, y), 0u) << x << ", " << y;
      }
      // drawn must end true, so a call that draws nothing at all cannot pass the clip check
      // trivially.
      drawn = drawn || canvas.pixel(x, y) != 0;
    }
  EXPECT_TRUE(drawn);
}

// A tab is blank up to the next tab stop (eight average character widths),
// counted from where the text starts, and measures so; no glyph stands for it.
TEST(CanvasTest, ATabIsBlankUpToItsTabStop) {
  std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, 16);
  if (!face) GTEST_SKIP() << "no system font face";
  // A tab stop is eight average widths from the text's start: an average width of 7 gives stop 56,
  // so the value is expected at x = Left + 56.
  const int32_t stop = 8 * face->metrics().averageWidth;
  const std::string name = sys::fromUtf8("項目"), value = sys::fromUtf8("値");
  // The word must end before the first stop, or the tab would go to the second stop and the
  // expected canvas below would be wrong.
  ASSERT_LT(sys::detail::textWidth(face.get(), name), stop);
  constexpr int32_t Left = 5, Width = 200, Height = 20;
  const Box all{0, 0, Width, Height};
  for (const std::string& before : {std::string(), name}) {
    SCOPED_TRACE(before.empty() ? "a tab first" : "a tab after a word");
    // expected draws the word and the value as two separate calls, with no tab, at the positions
    // the tab should give.
    Canvas drawn(Width, Height), expected(Width, Height);
    // text returns the x just past the last glyph it lays out.
    const int32_t end = drawn.text(face.get(), Left, 0, before + "\t" + value, Paint, all);
    expected.text(face.get(), Left, 0, before, Paint, all);
    expected.text(face.get(), Left + stop, 0, value, Paint, all);
    // With Left 5, stop 56 and a value 16 wide, end is 77 whether or not the word comes first.
    EXPECT_EQ(end, Left + stop + sys::detail::textWidth(face.get(), value));
    // Measuring must agree with drawing: here 77 - 5 = 72.
    EXPECT_EQ(sys::detail::textWidth(face.get(), before + "\t" + value), end - Left);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
  }
}

}  // namespace
