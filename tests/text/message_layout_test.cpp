// The message text layout: wrapping and hanging, the height limit, size,
// reset and ruby tags, units, reveal lengths per reveal mode, expansion, the
// tag-free copy and the reveal task.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/capture.h"
#include "text/message_layout.h"
#include "text/text_fixture.h"

namespace {

using adv::GlyphRect;
using text_testing::FullStop;
using text_testing::Kana;
using text_testing::Sjis;

// Top-left corner of a recorded glyph rectangle; the defaulted equality lets whole vectors be
// compared with EXPECT_EQ.
struct Corner {
  int32_t left, top;
  bool operator==(const Corner&) const = default;
};
// Prints a corner as (left,top) so a failed vector comparison shows readable positions.
std::ostream& operator<<(std::ostream& out, const Corner& c) { return out << "(" << c.left << "," << c.top << ")"; }

// Keeps only the left and top of each rectangle, so cases state positions and not glyph sizes.
std::vector<Corner> Corners(const adv::GlyphList& list) {
  std::vector<Corner> corners;
  for (const GlyphRect& glyph : list) corners.push_back({glyph.left, glyph.top});
  return corners;
}

// One layout scenario: the text, the area and ruby size it is drawn into, and the glyph corners
// and final pen position it must produce.
struct LayoutCase {
  const char* name;
  std::string text;
  int32_t width, height;
  int32_t rubySize;
  std::vector<Corner> glyphs;  // left and top of each recorded glyph
  // Where AdvTextDraw leaves the pen through its two out-parameters.
  int32_t penX, penY;
};

class MessageLayoutTest : public text_testing::TextTest {};

// Every glyph of the test font is 24 pixels wide; its rectangle starts one
// pixel right of where it is drawn (the effect step of effect 0).
TEST_F(MessageLayoutTest, LaysOutUnitsWrapsAndAppliesTags) {
  const std::vector<LayoutCase> cases = {
      {"a full stop past the edge hangs", Kana(4) + FullStop, 96, 48, 0,
       {{1, 0}, {25, 0}, {49, 0}, {73, 0}, {97, 0}}, 120, 0},
      {"another character past the edge wraps", Kana(5), 96, 48, 0,
       {{1, 0}, {25, 0}, {49, 0}, {73, 0}, {1, 24}}, 24, 24},
      {"a hang reaches one font size past the edge only", Kana(4) + FullStop + FullStop, 96, 48, 0,
       {{1, 0}, {25, 0}, {49, 0}, {73, 0}, {97, 0}, {1, 24}}, 24, 24},
      {"a text taller than the area stops after its last whole line", Kana(8), 48, 50, 0,
       {{1, 0}, {25, 0}, {1, 24}, {25, 24}}, 48, 24},
      {"a size tag grows the pitch, also after its end, until reset",
       Kana(1) + "<s40>" + Kana(1) + "</s>" + Kana(1) + "<br>" + Kana(1) + "<reset><br>" + Kana(1), 200, 200, 0,
       {{1, 0}, {25, 0}, {65, 0}, {1, 40}, {1, 64}}, 24, 64},
      {"a smaller size sits lower in the line", Kana(1) + "<s12>" + Kana(1), 200, 200, 0, {{1, 0}, {25, 12}}, 36, 0},
      {"a ruby wider than the rest of the line moves to the next",
       Kana(3) + "<r" + Kana(4) + ">" + Kana(1) + "</r>", 96, 200, 12,
       {{1, 0}, {25, 0}, {49, 0}, {1, 37}}, 24, 37},
      {"a ruby that fits stays", Kana(1) + "<r" + Kana(2) + ">" + Kana(1) + "</r>", 96, 200, 12,
       {{1, 0}, {25, 0}}, 48, 0},
      {"two bytes make a unit whatever the first, a lone last byte one", Kana(1) + "abc", 200, 200, 0,
       {{1, 0}, {37, 0}, {49, 0}}, 72, 0},
      {"a centred line", "<center>" + Kana(2), 96, 48, 0, {{24, 12}, {48, 12}}, 71, 12},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The global glyph list collects rectangles across draws; clearing it makes the comparison see
    // only this case's glyphs.
    adv::NewGlyphList.clear();
    SpriteRecord* sprite = Sprite(256, 256);
    // The mask is set up with the same area and sizes that the draw below is given.
    adv::AdvGlyphMaskInit(c.width, c.height, 24, c.rubySize, &mask_);
    int32_t penX = 0, penY = 0;
    adv::AdvTextDraw(c.text.c_str(), sprite, &penX, &penY, c.width, c.height, 24, c.rubySize, {0x00FFFFFF, 0}, &mask_);
    EXPECT_EQ(Corners(adv::NewGlyphList), c.glyphs);
    EXPECT_EQ(penX, c.penX);
    EXPECT_EQ(penY, c.penY);
    // Size tags change the font size while drawing; the draw must put the caller's 24 back before
    // it returns.
    EXPECT_EQ(TevFontGetFontSize(), 24) << "the font size is left as found";
  }
}

TEST_F(MessageLayoutTest, ADrawnGlyphHasTheFontsPixelsAndTheSpriteShowsOnlyTheArea) {
  SpriteRecord* sprite = Sprite(128, 64);
  int32_t penX = 0, penY = 0;
  // A null mask means no reveal mask is kept, so the glyphs stay visible as drawn.
  adv::AdvTextDraw(Kana(2).c_str(), sprite, &penX, &penY, 96, 48, 24, 0, {0x00FFFFFF, 0}, nullptr);
  int32_t pitch = 0;
  const std::vector<uint32_t> pixels = Pixels(sprite, &pitch);
  // The square of the first glyph: 22 pixels from (1, 1).
  EXPECT_EQ(pixels[size_t(1) * pitch + 1], 0xFFFFFFFFu);
  // (22, 22) is the last pixel of the first glyph's 22-pixel square, and (23, 23) is just outside
  // it.
  EXPECT_EQ(pixels[size_t(22) * pitch + 22], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[size_t(23) * pitch + 23], 0u);
  // The second glyph's square starts one pixel past its 24-pixel pitch, at x 25.
  EXPECT_EQ(pixels[size_t(1) * pitch + 25], 0xFFFFFFFFu) << "the second glyph";
  TevRect rect{};
  ASSERT_EQ(TevSpriteGetRect(sprite, &rect), 1);
  EXPECT_EQ(rect.right, 96 + 24);
  EXPECT_EQ(rect.bottom, 0 + 24);
}

// Trace of the scanline case: one break counts the whole 104-pixel mask width. The second line's
// glyph ends at 1 + 24 = 25, and the 64-pixel ramp is added, giving 193. In the other three modes
// the three glyph widths are summed instead, each widened by the character spacing.
TEST_F(MessageLayoutTest, RevealLengthFollowsTheRevealMode) {
  struct ModeCase {
    const char* name;
    adv::RevealMode mode;
    int32_t spacing;
    int32_t length;
  };
  // "kana kana <br> kana" in a 96-pixel area: the mask is 104 wide.
  const std::vector<ModeCase> cases = {
      {"scanline: breaks x mask width + last right edge + 64", {0, 1, 0}, 0, 104 + 25 + 64},
      {"glyph by glyph: widths + 64", {1, 1, 0}, 0, 3 * 24 + 64},
      {"per column without fade: widths + 64", {0, 0, 0}, 0, 3 * 24 + 64},
      {"per column with spaceskip: widths + 64", {0, 1, 1}, 0, 3 * 24 + 64},
      {"character spacing widens each glyph", {1, 1, 0}, 2, 3 * 26 + 64},
  };
  const std::string text = Kana(2) + "<br>" + Kana(1);
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are globals read by the draw; they are put back after the loop so later code
    // sees the defaults.
    adv::TextRevealMode = c.mode;
    adv::TextLayout.charSpacing = c.spacing;
    SpriteRecord* sprite = Sprite(128, 128);
    adv::AdvGlyphMaskInit(96, 96, 24, 0, &mask_);
    // The pen pointers may be null here, because only the returned reveal length is checked.
    EXPECT_EQ(adv::AdvTextDraw(text.c_str(), sprite, nullptr, nullptr, 96, 96, 24, 0, {0x00FFFFFF, 0}, &mask_),
              c.length);
  }
  // Restores the scanline default before the height-limited case.
  adv::TextRevealMode = {0, 1, 0};
  adv::TextLayout.charSpacing = 0;
  SpriteRecord* sprite = Sprite(64, 64);
  // 48 x 50 holds two lines of two kana. The length counts one break at the 56-pixel mask width,
  // plus the second line's right edge 25 + 24 = 49, plus 64.
  adv::AdvGlyphMaskInit(48, 50, 24, 0, &mask_);
  EXPECT_EQ(adv::AdvTextDraw(Kana(8).c_str(), sprite, nullptr, nullptr, 48, 50, 24, 0, {0x00FFFFFF, 0}, &mask_),
            56 + 49 + 64)
      << "only the lines drawn count";
  // Without a mask the draw returns 0 whatever the text.
  EXPECT_EQ(adv::AdvTextDraw(Kana(2).c_str(), sprite, nullptr, nullptr, 48, 50, 24, 0, {0x00FFFFFF, 0}, nullptr), 0)
      << "no mask, no reveal length";
}

TEST_F(MessageLayoutTest, FastForwardDrawsNothing) {
  SpriteRecord* sprite = Sprite(64, 64);
  // A known fill colour lets the check prove that no pixel was written.
  TevSpritePaint(sprite, nullptr, 0x12345678);
  const std::vector<uint32_t> before = Pixels(sprite);
  // While a scene skip is active the draw returns 0 at once, writing neither pixels nor the pen.
  ctx_->sceneSkip = 1;
  int32_t penX = 5, penY = 7;
  EXPECT_EQ(adv::AdvTextDraw(Kana(2).c_str(), sprite, &penX, &penY, 64, 64, 24, 0, {0x00FFFFFF, 0}, &mask_), 0);
  // Cleared before the checks so a failing assertion cannot leave the skip switched on.
  ctx_->sceneSkip = 0;
  EXPECT_EQ(Pixels(sprite), before);
  EXPECT_EQ(penX, 5);
  EXPECT_EQ(penY, 7);
}

TEST_F(MessageLayoutTest, RubyWithoutItsEndIsLoggedAndItsReadingSkipped) {
  testing_support::DebugOutputCapture output;
  SpriteRecord* sprite = Sprite(128, 128);
  // The ruby tag is never closed, so the draw logs the error followed by the text that remains
  // after the reading.
  const std::string text = Kana(1) + "<r" + Kana(2) + ">" + Sjis({0x82A9});
  adv::AdvGlyphMaskInit(96, 96, 24, 12, &mask_);
  adv::AdvTextDraw(text.c_str(), sprite, nullptr, nullptr, 96, 96, 24, 12, {0x00FFFFFF, 0}, &mask_);
  // Waits up to five seconds for the captured debug output to contain the error line.
  EXPECT_TRUE(output.waitFor("ruby error : not </r> : " + Sjis({0x82A9}), std::chrono::seconds(5)));
  EXPECT_EQ(Corners(adv::NewGlyphList), (std::vector<Corner>{{1, 0}, {25, 0}}));
  // Nothing was drawn on the ruby line above the base glyphs.
  const std::vector<uint32_t> pixels = Pixels(sprite);
  // Scans the top 13 rows across the full sprite width; any set pixel there would be a drawn
  // reading.
  for (int32_t y = 0; y < 13; ++y)
    for (int32_t x = 0; x < 128; ++x) ASSERT_EQ(pixels[size_t(y) * 128 + x], 0u) << x << "," << y;
}

TEST_F(MessageLayoutTest, ColourTagsSetThePairAndTheEndRestoresIt) {
  SpriteRecord* sprite = Sprite(128, 64);
  // The first tag sets both text and effect colour, and </c> goes back to the base pair. The last
  // tag gives only a text colour and is never closed.
  const std::string text = Kana(1) + "<c#ff0000#00ff00>" + Kana(1) + "</c>" + Kana(1) + "<c#0000ff>" + Kana(1);
  adv::AdvTextDraw(text.c_str(), sprite, nullptr, nullptr, 128, 64, 24, 0, {0x00FFFFFF, 0x00000011}, nullptr);
  const std::vector<uint32_t> pixels = Pixels(sprite);
  // x 5, 29, 53 and 77 fall inside the first to fourth glyphs at the 24-pixel pitch; the top byte
  // is the opaque alpha.
  EXPECT_EQ(pixels[size_t(5) * 128 + 5], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[size_t(5) * 128 + 29], 0xFFFF0000u);
  EXPECT_EQ(pixels[size_t(5) * 128 + 53], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[size_t(5) * 128 + 77], 0xFF0000FFu);
  uint32_t colour = 0, effect = 0;
  TevFontGetColor(&colour, &effect);
  // Even though the last colour tag was left open, the font's colour pair must be back to the
  // values passed in.
  EXPECT_EQ(colour, 0x00FFFFFFu) << "the pair is back after the draw";
  EXPECT_EQ(effect, 0x00000011u);
}

TEST_F(MessageLayoutTest, ExpansionReplacesNamesAndMemoryReferencesWithinItsBuffer) {
  // Index 3 of user memory, 1 of system memory and the last temporary index 4095 get values that
  // the cases read back.
  ctx_->userMemory[3] = -25;
  ctx_->systemMemory[1] = 7;
  ctx_->tempMemory[4095] = 10;
  struct ExpandCase {
    const char* name;
    std::string source;
    std::string player;
    std::string expected;
  };
  // A value expands to two bytes per character, so -25 takes six bytes. Out-of-range indexes
  // (1024, 99999, -1) read as 0. An unknown letter repeats the last value read. Text inside a tag
  // is copied without expansion, and a reference missing its closing bracket is copied as written.
  const std::vector<ExpandCase> cases = {
      {"user memory, negative", "&m[3]", "", "\x81\x7C\x82\x51\x82\x54"},
      {"an empty player name gives nothing", "/n", "", ""},
      {"the player name", "a/nb", "\x82\xa0\x82\xa2", "a\x82\xa0\x82\xa2" "b"},
      {"system and temporary memory", "&f[1]&t[4095]", "", "\x82\x56\x82\x50\x82\x4F"},
      {"outside its memory reads 0", "&m[1024]&t[99999]&f[-1]", "", "\x82\x4F\x82\x4F\x82\x4F"},
      {"another letter repeats the previous value", "&f[1]&x[5]", "", "\x82\x56\x82\x56"},
      {"a tag is copied whole", "<c#&m[3]>", "", "<c#&m[3]>"},
      {"a reference without its bracket stays", "&m[3", "", "&m[3"},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The player name state is zeroed each case so a longer earlier name cannot leak into a
    // shorter one.
    std::memset(&ctx_->playerNameState, 0, sizeof(ctx_->playerNameState));
    std::memcpy(ctx_->playerNameState.name, c.player.data(), c.player.size());
    ctx_->playerNameState.length = int32_t(c.player.size());
    char out[adv::MessageTextSize];
    adv::AdvTextExpand(out, c.source.c_str());
    EXPECT_EQ(std::string(out), c.expected);
  }
}

// Each single-digit reference becomes two bytes, so 4,200 bytes would overflow. The expected 4,094
// is even, so no digit is cut in half.
TEST_F(MessageLayoutTest, ExpansionAndStrippingStopAtTheirBuffersEnd) {
  // 2,100 references expand to 4,200 bytes: the output keeps whole digits.
  std::string source;
  for (int i = 0; i < 2100; ++i) source += "&f[1]";
  // The vector runs 16 bytes past the message buffer, filled with 0x55 as a sentinel for writes
  // beyond it.
  std::vector<char> out(adv::MessageTextSize + 16, '\x55');
  adv::AdvTextExpand(out.data(), source.c_str());
  const size_t length = std::strlen(out.data());
  EXPECT_EQ(length, 4094u);
  EXPECT_EQ(out[adv::MessageTextSize], '\x55') << "nothing written past the buffer";

  const std::string longText = std::string(5000, 'a');
  std::fill(out.begin(), out.end(), '\x55');
  // Width and height of 1 << 30 with a font size of 1 keep wrapping and the line limit out of
  // reach, so only the buffer size stops the copy.
  adv::AdvTextStripTags(out.data(), longText.c_str(), 1 << 30, 1 << 30, 1);
  // Single bytes are still paired into two-byte units, so the copy ends two bytes short of the
  // buffer rather than on a half unit.
  EXPECT_EQ(std::strlen(out.data()), size_t(adv::MessageTextSize - 2)) << "whole units only";
  EXPECT_EQ(out[adv::MessageTextSize], '\x55');
}

// Trace: a 96-pixel width at font size 24 gives four units a line, and 52 / 24 gives two lines.
// Nine kana thus give four, a newline, then three more and the ellipsis unit filling the last
// slot. AdvTextStripTags returns 1 in each case.
TEST_F(MessageLayoutTest, TagFreeCopyWrapsAndEndsWithAnEllipsis) {
  struct StripCase {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<StripCase> cases = {
      {"tags are dropped", "<c#ff0000>" + Kana(2) + "</c><br>", Kana(2)},
      {"lines of four units, then the ellipsis", Kana(9),
       Kana(4) + "\n" + Sjis({0x82A8, 0x82AA, 0x82AC}) + "\x81\x63"},
      {"external glyphs are one unit", "%12" + Kana(1), "%12" + Kana(1)},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    char out[adv::MessageTextSize];
    EXPECT_EQ(adv::AdvTextStripTags(out, c.text.c_str(), 96, 52, 24), 1);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

// The reveal of a built mask: alpha per pixel by its order on the ramp.
TEST_F(MessageLayoutTest, RevealGivesBackAlphaAlongTheFadeRamp) {
  adv::GlyphRevealMask mask{};
  // The mask comes out 8 wider than the area: 8 gives 16, as 96 gave 104 and 48 gave 56 above.
  adv::AdvGlyphMaskInit(8, 1, 24, 0, &mask);
  ASSERT_EQ(mask.width, 16);
  const uint16_t orders[] = {0, 10, 36, 37, 50, 99, 100, 101};
  for (int i = 0; i < 8; ++i) {
    mask.alpha[i] = 200;
    mask.order[i] = orders[i];
  }
  mask.alpha[7] = 0;  // a pixel the text did not cover keeps its alpha
  // Marking the mask built lets the reveal use the hand-set alpha and order without
  // AdvGlyphMaskBuild.
  mask.built = 1;
  struct RampCase {
    int32_t fade;
    int32_t front;
    std::vector<uint32_t> alpha;
  };
  // front 100: low = 36; an order o on the ramp gets 200 x (36 - o + 64) / 64.
  const std::vector<RampCase> cases = {
      {1, 100, {200, 200, 200, 196, 156, 3, 0, 0x7F}},
      {0, 100, {200, 200, 200, 200, 200, 200, 0, 0x7F}},
      {1, 20, {200, 168, 0, 0, 0, 0, 0, 0x7F}},
      {1, 1000, {200, 200, 200, 200, 200, 200, 200, 0x7F}},
  };
  for (const RampCase& c : cases) {
    SCOPED_TRACE("fade " + std::to_string(c.fade) + " front " + std::to_string(c.front));
    adv::TextRevealMode.fade = c.fade;
    // The pitch passed is 8, so the second half of the buffer lies outside the one row and must be
    // left alone.
    std::vector<uint32_t> pixels(16, 0x7F000000u | 0x123456);
    adv::AdvGlyphRevealPixels(pixels.data(), 8, 1, mask, c.front);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i] >> 24, c.alpha[i]) << "pixel " << i;
    EXPECT_EQ(pixels[8], 0x7F123456u) << "past the pitch nothing changes";
  }
  adv::AdvGlyphMaskFree(&mask);
}

// Every pixel of long rows (the wide form's 16-pixel steps and its tail)
// against the ramp formula, over fronts around the 16-bit orders' range.
TEST_F(MessageLayoutTest, RevealOfLongRowsFollowsTheRampFormula) {
  adv::GlyphRevealMask mask{};
  adv::AdvGlyphMaskInit(64, 3, 24, 0, &mask);
  // A fixed-seed linear congruential generator makes every run use the same masks and pixels;
  // next() keeps the upper 24 bits.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int32_t i = 0; i < mask.size; ++i) {
    // About a third of the pixels get alpha 0, standing for pixels the text did not cover.
    mask.alpha[i] = next() % 3 == 0 ? 0 : uint8_t(next());
    // About a quarter of the orders sit just under 65535, testing the top of the 16-bit range; the
    // rest stay below 700.
    mask.order[i] = next() % 4 == 0 ? uint16_t(65535 - next() % 100) : uint16_t(next() % 700);
  }
  mask.built = 1;
  // Five columns past the mask width must come back unchanged.
  const int32_t pitch = mask.width + 5;
  for (int32_t fade : {0, 1}) {
    // The fronts include negatives, zero and values past 65535, so the order-below-front test is
    // checked beyond the 16-bit range.
    for (int32_t front : {-5, 0, 1, 37, 64, 100, 500, 65500, 65535, 65536, 70000}) {
      SCOPED_TRACE("fade " + std::to_string(fade) + " front " + std::to_string(front));
      adv::TextRevealMode.fade = fade;
      std::vector<uint32_t> pixels(size_t(pitch) * 3);
      for (uint32_t& pixel : pixels) pixel = next();
      const std::vector<uint32_t> before = pixels;
      adv::AdvGlyphRevealPixels(pixels.data(), pitch, 3, mask, front);
      const int32_t low = std::max(front - 64, 0);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < pitch; ++x) {
          const size_t at = size_t(y) * pitch + x;
          uint32_t expected = before[at];
          if (x < mask.width) {
            const int32_t stored = mask.alpha[y * mask.width + x], o = mask.order[y * mask.width + x];
            int32_t a = 0;
            // The reference ramp: below the front, alpha is full unless fade is on and the order
            // is within 64 of the front, where it scales down linearly.
            if (o < front) a = fade && o >= low ? stored * (low - o + 64) / 64 : stored;
            // A pixel with stored alpha 0 is left exactly as it was; otherwise only its top byte
            // is replaced.
            if (stored) expected = (expected & 0x00FFFFFF) | uint32_t(a) << 24;
          }
          ASSERT_EQ(pixels[at], expected) << x << "," << y;
        }
    }
  }
  // Puts the default fade back for the tests that follow.
  adv::TextRevealMode.fade = 1;
  adv::AdvGlyphMaskFree(&mask);
}

TEST_F(MessageLayoutTest, MaskHidesTheTextAndTheRevealBringsItBackLineByLine) {
  SpriteRecord* sprite = Sprite(128, 64);
  adv::AdvGlyphMaskInit(96, 48, 24, 0, &mask_);
  const std::string text = Kana(2) + "<br>" + Kana(1);
  const int32_t length = adv::AdvTextDraw(text.c_str(), sprite, nullptr, nullptr, 96, 48, 24, 0, {0x00FFFFFF, 0},
                                          &mask_);
  const std::vector<uint32_t> drawn = Pixels(sprite);
  // The build takes the glyphs just drawn and zeroes their alpha, keeping it in the mask for the
  // reveal.
  ASSERT_EQ(adv::AdvGlyphMaskBuild(sprite, &mask_), 1);
  for (uint32_t pixel : Pixels(sprite)) ASSERT_EQ(pixel >> 24, 0u) << "the build hides every drawn pixel";
  // A front on the first line, just past the first glyph, shows none of the
  // second line.
  ASSERT_EQ(adv::AdvGlyphRevealApply(sprite, &mask_, 64 + 30), 1);
  std::vector<uint32_t> shown = Pixels(sprite);
  EXPECT_EQ(shown[size_t(5) * 128 + 5], 0xFFFFFFFFu);
  EXPECT_EQ(shown[size_t(29) * 128 + 5] >> 24, 0u);
  // At the returned length every order has cleared the ramp, so each pixel gets its stored alpha
  // back.
  ASSERT_EQ(adv::AdvGlyphRevealApply(sprite, &mask_, length), 1);
  EXPECT_EQ(Pixels(sprite), drawn) << "the full length restores the drawing";
}

TEST_F(MessageLayoutTest, AMaskWiderThanTheSpriteStaysOnItsPixels) {
  // The text sprite is narrower and shorter than the mask.
  SpriteRecord* sprite = Sprite(32, 16);
  TevSpritePaint(sprite, nullptr, 0xFF102030);
  // A 200 x 100 mask over a 32 x 16 sprite, checked in both the scanline and the glyph-by-glyph
  // modes.
  adv::AdvGlyphMaskInit(200, 100, 24, 0, &mask_);
  for (adv::RevealMode mode : {adv::RevealMode{0, 1, 0}, adv::RevealMode{1, 1, 0}}) {
    adv::TextRevealMode = mode;
    // A single glyph rectangle reaching far past the sprite is put straight into the list that the
    // build reads.
    adv::NewGlyphList = {{0, 0, 150, 90}};
    ASSERT_EQ(adv::AdvGlyphMaskBuild(sprite, &mask_), 1);
    ASSERT_EQ(adv::AdvGlyphRevealApply(sprite, &mask_, 1 << 20), 1);
    // After a build and a reveal with a front far beyond any order, the sprite must match its
    // paint exactly.
    for (uint32_t pixel : Pixels(sprite)) ASSERT_EQ(pixel, 0xFF102030u);
  }
}

TEST_F(MessageLayoutTest, TheRevealTaskReplaysItsRevealAfterItsPause) {
  data_->settings.textSpeed = 10;     // ms per character
  data_->settings.autoModeWait = 20;  // ms per character of pause
  // Creates the reveal task for four kana in a 96 x 48 area; its data below holds the sprite,
  // front and lengths.
  TaskRecord* task = adv::AdvTextTimeCheckCreate(Kana(4).c_str(), 0, 0, 96, 48);
  ASSERT_NE(task, nullptr);
  auto* data = static_cast<adv::TimeCheckTaskData*>(TevTaskGetTaskData(task));
  // Scanline reveal of four glyphs on one line: right edge 97 + 64.
  EXPECT_EQ(data->revealLength, 97 + 64);
  // The reveal takes 10 ms for each font size of its length (161 / 24 = 6),
  // its front runs to the length + 64, then it pauses for 6 x 20 + 500 ms.
  auto frame = [&](uint32_t ms) {
    // The fake clock moves, the engine time is updated from it and the task list runs once, like
    // one frame.
    sys::clockAdvance(ms);
    TevUpdateTime();
    tev::TaskListRun(tev::TaskRoot());
  };
  auto lastGlyphAlpha = [&] {
    int32_t pitch = 0;
    const std::vector<uint32_t> pixels = Pixels(data->sprite, &pitch);
    // Column 80 lies inside the fourth glyph, whose square starts at 73.
    return pixels[size_t(5) * pitch + 80] >> 24;
  };
  frame(0);
  EXPECT_EQ(data->front, 0);
  frame(20);
  EXPECT_EQ(data->front, 20 * 225 / 60);
  frame(40);
  EXPECT_EQ(data->front, 225) << "the reveal is complete";
  EXPECT_EQ(data->pauseLength, 6u * 20 + 500);
  // 600 ms after completion is still inside the 620 ms pause.
  frame(600);
  EXPECT_EQ(lastGlyphAlpha(), 0xFFu) << "in its pause the text stays whole";
  // 620 ms have now passed since completion.
  frame(20);  // the pause has passed: the reveal starts again
  frame(10);
  // 10 ms into the replay the front is 10 x 225 / 60 = 37, not yet over the fourth glyph.
  EXPECT_EQ(data->front, 10 * 225 / 60);
  EXPECT_EQ(lastGlyphAlpha(), 0u) << "the replay hides the text again";
  TevTaskFree(task);
  // After the free, two empty frames run the task list with the task gone.
  frame(0);
  frame(0);
}

}  // namespace
