// Text drawing and measuring with font sets and external-glyph strips made by
// the tests: the markup, the passes of each effect, the record of the last
// unit, clipping, and the refusals of damaged files.
#include <gtest/gtest.h>

#include <random>

#include "font_fixture.h"
#include "media/font/glyph_blend.h"
#include "support/capture.h"

namespace {

using font_testing::Box;
using font_testing::Bytes;
using font_testing::Canvas;
using font_testing::FontTest;
using font_testing::MakeFontSet;
using font_testing::MakeStrip;
using font_testing::SetGlyph;

constexpr int32_t Size = 8;
constexpr int32_t Ascent = 6;
constexpr uint32_t White = 0x00FFFFFFu;  // the default text colour

// One-pixel glyphs sitting on the top row of the line (origin y = ascent),
// each with its own level so that a test can tell them apart.
SetGlyph Dot(uint8_t level, int16_t cellIncX = 4) { return Box(1, 1, level, Ascent, cellIncX); }

Bytes MarkupSet() {
  return MakeFontSet(Size, Ascent,
                     {{'A', Dot(64)},
                      {'B', Dot(32)},
                      {'<', Dot(16)},
                      {'b', Dot(8)},
                      {'r', Dot(4)},
                      {'>', Dot(2)},
                      {'\\', Dot(1, 5)},
                      {0x889F, Dot(48, 8)}});  // a two-byte character
}

// The text-pass pixel of a level on a transparent canvas.
uint32_t TextPixel(uint32_t level) { return White | (level * 4 - 1) << 24; }

class FontTextTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    UseFontSet("markup.fnt", MarkupSet(), Size);
  }
  // Measures text: {width, height}.
  std::pair<int32_t, int32_t> Measure(const char* text) {
    int32_t size[2] = {-1, -1};
    EXPECT_EQ(TevFontGetSize(text, size), 1);
    return {size[0], size[1]};
  }
};

struct Dotted {
  int32_t x, y;
  uint32_t level;
};

TEST_F(FontTextTest, MarkupPlacesEachGlyphAndMeasuresAsSpecified) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Dotted> dots;  // text pixels with the pen starting at (2, 3)
    int32_t width, height;     // measured
  };
  const std::string longTag = "<" + std::string(300, 'x') + ">B";
  const Case cases[] = {
      {"CR and LF are two breaks", "A\r\nB", {{3, 4, 64}, {3, 20, 32}}, 4 + 3, 3 * Size + 2},
      {"br breaks", "A<br>B", {{3, 4, 64}, {3, 12, 32}}, 4 + 3, 2 * Size + 2},
      {"BR breaks", "A<BR>B", {{3, 4, 64}, {3, 12, 32}}, 4 + 3, 2 * Size + 2},
      {"Br is skipped", "A<Br>B", {{3, 4, 64}, {7, 4, 32}}, 8 + 3, Size + 2},
      {"an escaped tag draws its characters", "\\<br>", {{3, 4, 16}, {7, 4, 8}, {11, 4, 4}, {15, 4, 2}}, 16 + 3,
       Size + 2},
      {"a trailing backslash", "A\\", {{3, 4, 64}}, 4 + 5 + 3, Size + 2},
      {"a space advances half the size", "A B", {{3, 4, 64}, {11, 4, 32}}, 4 + 4 + 4 + 3, Size + 2},
      {"a full-width space advances the size", "A\x81\x40" "B", {{3, 4, 64}, {15, 4, 32}}, 4 + 8 + 4 + 3,
       Size + 2},
      {"an escaped space is a blank glyph", "A\\ B", {{3, 4, 64}, {7, 4, 32}}, 4 + 0 + 4 + 3, Size + 2},
      {"a two-byte character", "\x88\x9F" "A", {{3, 4, 48}, {11, 4, 64}}, 8 + 4 + 3, Size + 2},
      {"a tag without its end ends the text", "A<brB", {{3, 4, 64}}, 4 + 3, Size + 2},
      {"a long tag is skipped whole", longTag.c_str(), {{3, 4, 32}}, 4 + 3, Size + 2},
  };
  for (const Case& c : cases) {
    Canvas canvas(24, 24);
    EXPECT_EQ(canvas.Draw(c.text, 2, 3), 1) << c.name;
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (const Dotted& dot : c.dots) {
      expected.emplace_back(dot.x, dot.y);
      EXPECT_EQ(canvas.at(dot.x, dot.y), TextPixel(dot.level)) << c.name << " at " << dot.x << "," << dot.y;
    }
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(canvas.Changed(), expected) << c.name;
    EXPECT_EQ(Measure(c.text), std::make_pair(c.width, c.height)) << c.name;
  }
}

TEST_F(FontTextTest, ExternalGlyphsDrawAtThePenAndMeasureByTheirCell) {
  // 13 cells of 8 pixels: cell 12 is solid, cell 11 half grey.
  const int32_t cell = 8, count = 13;
  std::vector<uint8_t> pixels(size_t(cell) * count * cell, 0);
  for (int32_t y = 0; y < cell; ++y)
    for (int32_t x = 0; x < cell; ++x) {
      pixels[size_t(y) * cell * count + 12 * cell + x] = 255;
      pixels[size_t(y) * cell * count + 11 * cell + x] = 127;
    }
  Write("strip.tga", MakeStrip(cell, count, pixels));

  // No strip yet: nothing drawn, the pen still advances by the size.
  Canvas before(24, 24);
  before.Draw("%12A", 2, 3);
  EXPECT_EQ(before.Changed(), (std::vector<std::pair<int32_t, int32_t>>{{11, 4}}));
  EXPECT_EQ(Measure("%12").first, Size + 2 + 3) << "no cell to divide by";

  ASSERT_EQ(TevExFontLoad("strip.tga"), 1);
  Canvas canvas(24, 24);
  canvas.Draw("%12A", 2, 3);
  // Cell 12 scaled 1:1 with its top-left corner at the pen, the text pass one
  // pixel in: levels (255 + 1) >> 2 = 64.
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const bool inCell = x >= 3 && x < 3 + cell && y >= 4 && y < 4 + cell;
      const bool isA = x == 2 + Size + 1 && y == 4;
      EXPECT_EQ(canvas.at(x, y), inCell || isA ? TextPixel(64) : 0u) << x << "," << y;
    }
  EXPECT_EQ(Measure("%12"), std::make_pair(Size + 2 + 3, Size + 2));
  EXPECT_EQ(Measure("%1A"), std::make_pair(Size + 2 + 4 + 3, Size + 2));

  // A number beyond the strip draws nothing and advances by the size.
  Canvas beyond(24, 24);
  beyond.Draw("%13A%99999999999999", 2, 3);
  EXPECT_EQ(beyond.Changed(), (std::vector<std::pair<int32_t, int32_t>>{{11, 4}}));
  // At another size the cell is scaled to a square of trunc(size / cell x cell).
  TevFontSetFontSize(4);
  EXPECT_EQ(Measure("%12").first, 4 + 2 + 3);
  TevFontSetFontSize(Size);
  EXPECT_EQ(TevExFontUnload(), 1);
}

TEST_F(FontTextTest, ExternalGlyphStripsThatDoNotHoldTheirPixelsAreRefused) {
  const Bytes good = MakeStrip(4, 2, std::vector<uint8_t>(32, 9));
  Bytes shortened(good.begin(), good.end() - 1);
  Bytes noWidth = good;
  noWidth[12] = noWidth[13] = 0;
  Write("short.tga", shortened);
  Write("nowidth.tga", noWidth);
  Write("tiny.tga", Bytes(10, 0));
  for (const char* name : {"short.tga", "nowidth.tga", "tiny.tga"}) {
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(TevExFontLoad(name), 0) << name;
    EXPECT_NE(capture.text().find("refused"), std::string::npos) << name << ": " << capture.text();
  }
  EXPECT_EQ(TevExFontLoad("missing.tga"), 0);
  Write("good.tga", good);
  EXPECT_EQ(TevExFontLoad("good.tga"), 1);
  EXPECT_EQ(TevExFontLoad("good.tga"), 1) << "a second load replaces the first block";
}

TEST_F(FontTextTest, EffectsRecordTheirUnitAndDrawTheirPasses) {
  TevFontSetColor(White, 0x00000010u);
  // Wide outline: the text pass two pixels in, the twelve pixels around it ORed.
  TevFontSetEffect(3);
  EXPECT_EQ(TevDrawTextStepX(3), 2);
  Canvas wide(16, 16);
  wide.Draw("A", 2, 3);
  EXPECT_EQ(TevFontHasDrawTextRect(), 1);
  int32_t rect[5] = {};
  EXPECT_EQ(TevFontGetDrawTextRect(rect), 1);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 5), (std::vector<int32_t>{2 + 2, 3, 2 + 2 + 4, 3 + Size, 1}));
  EXPECT_EQ(wide.at(4, 5), TextPixel(64));
  int32_t outline = 0;
  for (auto [x, y] : wide.Changed()) {
    const int32_t distance = std::abs(x - 4) + std::abs(y - 5);
    EXPECT_LE(distance, 2) << x << "," << y;
    if (distance > 0) {
      EXPECT_EQ(wide.at(x, y), 0xFF000010u) << x << "," << y;
      ++outline;
    }
  }
  EXPECT_EQ(outline, 12);

  // Drop shadow: written over what was there at +2, +2 from the glyph; text at +1, +1.
  TevFontSetEffect(2);
  Canvas shadow(16, 16, 0xFF808080u);
  shadow.Draw("A", 2, 3);
  EXPECT_EQ(shadow.at(4, 5), 0xFF000010u) << "replaced, not ORed";
  EXPECT_EQ(shadow.at(3, 4), 0xFFFFFFFFu);
  EXPECT_EQ(shadow.Changed(0xFF808080u).size(), 2u);

  // Outline: the four neighbours of the text pixel ORed.
  TevFontSetEffect(1);
  Canvas ring(16, 16, 0x01000001u);
  ring.Draw("A", 2, 3);
  for (auto [x, y] : {std::pair{2, 4}, {4, 4}, {3, 3}, {3, 5}}) EXPECT_EQ(ring.at(x, y), 0xFF000011u) << x << "," << y;
  EXPECT_EQ(ring.Changed(0x01000001u).size(), 5u);

  // An unknown effect draws nothing and records nothing, yet the pen moves.
  TevFontSetEffect(5);
  EXPECT_EQ(TevDrawTextStepX(5), 0);
  Canvas none(16, 16);
  none.Draw("A B\x81\x40%1", 2, 3);
  EXPECT_TRUE(none.Changed().empty());
  EXPECT_EQ(TevFontHasDrawTextRect(), 0);
}

TEST_F(FontTextTest, TheRecordedUnitFollowsTheLastSpaceOrGlyph) {
  struct Case {
    const char* text;
    std::vector<int32_t> rect;  // left, top, right, bottom, width
  };
  const Case cases[] = {
      {"A", {3, 3, 7, 11, 1}},
      {"A ", {7, 3, 11, 11, 4}},
      {"A\x81\x40", {7, 3, 15, 11, 8}},
      {"A%3", {7, 3, 15, 11, 8}},
      {"\x88\x9F", {3, 3, 11, 11, 1}},  // a cell increment above size / 2 + 1 records the size
      {"A<br>", {3, 3, 7, 11, 1}},        // breaks record nothing
  };
  for (const Case& c : cases) {
    Canvas canvas(24, 24);
    canvas.Draw(c.text, 2, 3);
    int32_t rect[5] = {};
    EXPECT_EQ(TevFontGetDrawTextRect(rect), c.rect[4]) << c.text;
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 5), c.rect) << c.text;
  }
  Canvas canvas(24, 24);
  canvas.Draw("<x>", 0, 0);
  EXPECT_EQ(TevFontHasDrawTextRect(), 0) << "a skipped tag records nothing";
}

TEST_F(FontTextTest, GlyphsAreCutAtTheRightAndBottomEdges) {
  TevFontUnload();
  UseFontSet("box.fnt", MakeFontSet(Size, Ascent, {{'A', Box(4, 4, 64, Ascent, 6)}}), Size);
  for (int effect : {0, 3}) {
    TevFontSetEffect(effect);
    // Rows 10 and 11 lie past the height given to the draw.
    Canvas canvas(10, 12, 0x12345678u);
    EXPECT_EQ(TevFontDrawText(canvas.pixels.data(), "A", 7, 7, 10, 10), 1);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const int32_t left = effect == 3 ? 9 - 2 : 8;  // where the effect may reach
        const bool reachable = y < 10 && x >= left && y >= left;
        if (!reachable) {
          EXPECT_EQ(canvas.at(x, y), 0x12345678u) << "effect " << effect << " at " << x << "," << y;
        }
      }
    EXPECT_EQ(canvas.at(9, 9), 0xFFFFFFFFu) << "the text pass replaces on an opaque pixel";
  }
}

TEST_F(FontTextTest, SetsServeSizesByTheirPixelSize) {
  TevFontUnload();
  for (int32_t size : {16, 24, 32}) {
    const std::string name = "set" + std::to_string(size) + ".fnt";
    Write(name, MakeFontSet(size, size * 3 / 4, {{'A', Box(4, 4, 64, size * 3 / 4, int16_t(size / 2))}}));
    ASSERT_EQ(TevFontOrgSetLoad(name.c_str()), 1);
  }
  ASSERT_EQ(TevFontOrgSetLoad("set24.fnt"), 1) << "a second load of a name";
  struct Case {
    int32_t size, setSize;
    float scale;
  };
  for (const Case& c : {Case{24, 24, 1.0f}, Case{12, 16, 0.75f}, Case{20, 32, 0.625f}, Case{40, 32, 1.25f}}) {
    TevFontSetFontSize(c.size);
    TevFontBegin();
    const tev::FontState* fonts = tev::Fonts();
    EXPECT_EQ(fonts->currentSet.pixelSize, c.setSize) << c.size;
    EXPECT_EQ(fonts->currentSet.scale, c.scale) << c.size;
    EXPECT_EQ(fonts->openFont.metrics.tmHeight, c.size) << c.size;
    EXPECT_EQ(fonts->openFont.metrics.tmAscent, int32_t(float(c.setSize * 3 / 4) * c.scale)) << c.size;
    TevFontEnd();
  }

  // Size 12 from the 16 set: the 4 x 4 box becomes 3 x 3, its rows re-padded;
  // the origin x 0 scales to 0 and becomes 1.
  TevFontSetFontSize(12);
  Canvas canvas(16, 16);
  canvas.Draw("A", 0, 0);
  std::vector<std::pair<int32_t, int32_t>> box;
  for (int32_t y = 1; y < 4; ++y)
    for (int32_t x = 2; x < 5; ++x) box.emplace_back(x, y);
  EXPECT_EQ(canvas.Changed(), box);
  int32_t size[2];
  TevFontGetSize("AA", size);
  EXPECT_EQ(size[0], 2 * 6 + 3) << "the cell increment 8 scaled by 0.75";

  TevFontUnload();
  EXPECT_EQ(TevFontSetType(4), 0);
  EXPECT_EQ(TevFontGetType(), 4) << "the type set before stays";
  TevFontSetType(0);
  EXPECT_EQ(TevFontSetType(4), 0);
  EXPECT_EQ(TevFontGetType(), 0);
}

TEST_F(FontTextTest, DamagedFontSetsGiveBlankGlyphsOrAreRefused) {
  // A file shorter than its metrics tail, and one whose tail gives no size.
  Write("tiny.fnt", Bytes(55, 0));
  Write("nosize.fnt", Bytes(56 + 16, 0));
  for (const char* name : {"tiny.fnt", "nosize.fnt"}) {
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(TevFontOrgSetLoad(name), 0) << name;
    EXPECT_NE(capture.text().find("refused"), std::string::npos) << capture.text();
  }
  EXPECT_EQ(TevFontOrgSetLoad("missing.fnt"), 0);

  // Offsets outside the file: the table entry, the record, the bitmap.
  Bytes file = MakeFontSet(Size, Ascent, {{'A', Dot(64)}, {'B', Dot(64)}, {'C', Dot(64)}});
  font_testing::PutU32(file, 'B' * 4, uint32_t(file.size() + 100));  // the record lies past the end
  const uint32_t recordC = uint32_t(file['C' * 4] | file['C' * 4 + 1] << 8 | file['C' * 4 + 2] << 16);
  font_testing::PutU32(file, recordC + 20, 0x7FFFFFFFu);  // the bitmap runs past the end
  TevFontUnload();
  UseFontSet("damaged.fnt", file, Size);
  Canvas canvas(24, 24);
  canvas.Draw("A\x88\x9F" "BC" "\xFC\xFC" "A", 0, 0);
  // Only the two A glyphs draw; the others are blank and do not move the pen.
  EXPECT_EQ(canvas.Changed(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 1}}));
  int32_t size[2];
  TevFontGetSize("\x88\x9F" "B\xFC\xFC", size);
  EXPECT_EQ(size[0], 3);

  // Levels above 64 count as 64.
  TevFontUnload();
  UseFontSet("bright.fnt", MakeFontSet(Size, Ascent, {{'A', Dot(200)}}), Size);
  Canvas bright(8, 8);
  bright.Draw("A", 0, 0);
  EXPECT_EQ(bright.at(1, 1), TextPixel(64));
}

TEST_F(FontTextTest, AGlyphLargerThanTheScratchIsBlank) {
  TevFontUnload();
  UseFontSet("big.fnt", MakeFontSet(4, 3, {{'A', Box(2, 2, 64, 3, 2)}}), 65535);
  // 2 x 2 scaled by 16383.75 would need about 1 GiB.
  Canvas canvas(16, 16);
  EXPECT_EQ(canvas.Draw("AA", 0, 0), 1);
  EXPECT_TRUE(canvas.Changed().empty());
  int32_t size[2];
  TevFontGetSize("A", size);
  EXPECT_EQ(size[0], 32767 + 3) << "the scaled cell increment, held to 16 bits";
}

TEST(GlyphBlendTest, TextPassReplacesOrBlends) {
  struct Case {
    const char* name;
    uint32_t destination;
    uint8_t level;
    uint32_t expected;
  };
  const uint32_t colour = 0x00FF0080u;
  const Case cases[] = {
      {"a = 255 replaces", 0x80204060u, 64, 0xFFFF0080u},
      {"a transparent destination is replaced", 0x00ABCDEFu, 32, 0x7FFF0080u},
      // r: (0 x 128 + 255 x 127) >> 8; g: (64 x 128) >> 8; b: (255 x 128 + 128 x 127) >> 8;
      // alpha: (255 x 127 + 128 x 128) >> 8.
      {"a partly covered destination blends", 0x800040FFu, 32, 0xBE7E20BFu},
      {"level 0 leaves the pixel", 0x80204060u, 0, 0x80204060u},
  };
  for (const Case& c : cases) {
    for (auto blend : {&tev::plain::GlyphBlend, &tev::sse2::GlyphBlend}) {
      std::vector<uint32_t> pixels(4 * 3, c.destination);
      std::vector<uint8_t> levels(4, c.level);
      blend(tev::GlyphTarget{pixels.data(), 4, 3}, tev::GlyphBitmap{levels.data(), 4, 1, 4}, 0, 1, colour);
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(pixels[4 + x], c.expected) << c.name;
      EXPECT_EQ(pixels[0], c.destination);
      EXPECT_EQ(pixels[8], c.destination);
    }
  }
}

TEST(GlyphBlendTest, OutlinePassOrsEachNeighbourWithBothAlphas) {
  // Levels 3 and 2 give alphas 11 and 7; the pixel between them gets 11 | 7 = 15.
  std::vector<uint32_t> pixels(5 * 3, 0x00000100u);
  const uint8_t levels[3] = {3, 0, 2};
  tev::GlyphBlendOutline(tev::GlyphTarget{pixels.data(), 5, 3}, tev::GlyphBitmap{levels, 3, 1, 3}, 1, 1,
                         0x00000001u);
  EXPECT_EQ(pixels[5 + 2], 0x0F000101u);
  EXPECT_EQ(pixels[5 + 0], 0x0B000101u);
  EXPECT_EQ(pixels[5 + 4], 0x07000101u);
  EXPECT_EQ(pixels[1], 0x0B000101u);
  EXPECT_EQ(pixels[5 + 1], 0x00000100u) << "the counted pixel itself is not an outline";
  EXPECT_EQ(pixels[0], 0x00000100u);
}

TEST(GlyphBlendTest, SimdTextPassEqualsThePlainForm) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const int32_t pitch = 1 + int32_t(random() % 23), rows = 1 + int32_t(random() % 9);
    const int32_t width = 1 + int32_t(random() % 19), height = 1 + int32_t(random() % 7);
    const int32_t stride = width + int32_t(random() % 4);
    std::vector<uint8_t> levels(size_t(stride) * height);
    for (uint8_t& level : levels) level = random() % 3 == 0 ? 0 : uint8_t(random() % 70);
    std::vector<uint32_t> target(size_t(pitch) * rows);
    for (uint32_t& pixel : target) pixel = random() % 4 == 0 ? (random() & 0x00FFFFFFu) : uint32_t(random());
    std::vector<uint32_t> simd = target;
    const int32_t x = int32_t(random() % 30) - 10, y = int32_t(random() % 14) - 5;
    const uint32_t colour = uint32_t(random());
    tev::plain::GlyphBlend({target.data(), pitch, rows}, {levels.data(), width, height, stride}, x, y, colour);
    tev::sse2::GlyphBlend({simd.data(), pitch, rows}, {levels.data(), width, height, stride}, x, y, colour);
    ASSERT_EQ(simd, target) << "round " << round;
  }
}

TEST(TagTextTest, CopiesUpToTheEndOfTheTagAndCutsALongOne) {
  char tag[8];
  bool closed = false;
  EXPECT_EQ(tev::CopyTagText(tag, sizeof(tag), "br>rest", &closed), 3);
  EXPECT_STREQ(tag, "br");
  EXPECT_TRUE(closed);
  // A ">" that is a trail byte does not end the tag.
  EXPECT_EQ(tev::CopyTagText(tag, sizeof(tag), "\x83>x>", &closed), 4);
  EXPECT_STREQ(tag, "\x83>x");
  EXPECT_EQ(tev::CopyTagText(tag, sizeof(tag), "0123456789>", &closed), 11);
  EXPECT_STREQ(tag, "0123456") << "cut in the buffer";
  EXPECT_EQ(tev::CopyTagText(tag, sizeof(tag), "open", &closed), 5);
  EXPECT_FALSE(closed);
  EXPECT_EQ(tev::CopyTagText(tag, sizeof(tag), "\x83", &closed), 2) << "a lead byte at the end";
  EXPECT_FALSE(closed);
}

}  // namespace
