// Font types 0 to 3: the system faces found through fontconfig and drawn by
// FreeType. Pixel identity with another rasteriser is no goal; these tests
// pin the metrics, that every character of a Japanese line draws inside its
// cell, and the conversion of character codes.
#include <gtest/gtest.h>

#include "font_fixture.h"
#include "media/font/system_face.h"
#include "sys/text_codec.h"

namespace {

using font_testing::Canvas;
using font_testing::FontTest;

class SystemFaceTest : public FontTest {};

// Kanji, hiragana, full-width katakana and half-width katakana.
const char* const JapaneseLine = "漢字かなカナｶﾅ";

// Splits a string in the lead-byte encoding that sys::fromUtf8 produces into characters. A byte
// that tev::IsLeadByte accepts takes the following byte with it. A lead byte at the very end
// stands alone, so the length never runs past the string.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = tev::IsLeadByte(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

TEST_F(SystemFaceTest, EveryTypeDrawsAJapaneseLineInsideItsCells) {
  const std::string line = sys::fromUtf8(JapaneseLine);
  // Six two-byte characters (kanji, hiragana, full-width katakana) and two one-byte half-width
  // katakana give 8. A smaller count means the conversion lost or merged characters.
  ASSERT_EQ(Characters(line).size(), 8u);
  constexpr int32_t Size = 24;
  // Every type must be selected, sized and opened before it is measured or drawn, and closed with
  // TevFontEnd before the next type is opened.
  for (int32_t type = 0; type < 4; ++type) {
    ASSERT_EQ(TevFontSetType(type), 1);
    TevFontSetFontSize(Size);
    ASSERT_EQ(TevFontBegin(), 1);
    const tev::TextMetrics& metrics = tev::Fonts()->openFont.metrics;
    ASSERT_NE(tev::Fonts()->openFont.face, nullptr) << "type " << type << ": fontconfig found no face";
    EXPECT_EQ(metrics.tmHeight, Size) << type;
    // At 24 pixels the ascent must lie strictly between 12 and 24.
    EXPECT_GT(metrics.tmAscent, Size / 2) << "the baseline lies in the lower half of the cell";
    EXPECT_LT(metrics.tmAscent, Size);
    for (const std::string& character : Characters(line)) {
      // A 72x72 canvas with the character drawn at (24, 24), so the cell covers 24 to 48 on each
      // axis and any stray pixel around it shows up as a change outside the bounds.
      Canvas canvas(3 * Size, 3 * Size);
      canvas.Draw(character.c_str(), Size, Size);
      const auto changed = canvas.Changed();
      // More than 4 changed pixels, so a missing or nearly blank glyph fails.
      EXPECT_GT(changed.size(), 4u) << "type " << type << " character " << sys::toUtf8(character);
      for (auto [x, y] : changed) {
        // Inside the cell, allowing the one-pixel offset of the text pass.
        EXPECT_GE(y, Size) << type;
        EXPECT_LE(y, 2 * Size + 1) << type;
        EXPECT_GE(x, Size - 2) << type;
        EXPECT_LE(x, 2 * Size + 2) << type;
      }
      EXPECT_EQ(TevFontHasDrawTextRect(), 1);
    }
    int32_t size[2];
    TevFontGetSize(line.c_str(), size);
    // The line's reported height is the size plus 2, 26 pixels, for a line that mixes both widths.
    EXPECT_EQ(size[1], Size + 2);
    // Half-width katakana advance about half a full-width character.
    int32_t full[2], half[2];
    TevFontGetSize(sys::fromUtf8("カ").c_str(), full);
    TevFontGetSize(sys::fromUtf8("ｶ").c_str(), half);
    EXPECT_LT(half[0], full[0]) << type;
    TevFontEnd();
  }
}

TEST_F(SystemFaceTest, TheBoldTypeIsEmboldenedWhenTheFaceHasNoBold) {
  tev::SystemFace* regular = tev::SystemFaceFor(0, 24);
  tev::SystemFace* bold = tev::SystemFaceFor(1, 24);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  // Type 1 asks for weight 700, so it differs from type 0 even when the face has no bold style.
  EXPECT_EQ(tev::SystemFaceWeight(1), 700);
  std::vector<uint8_t> scratch(1 << 16);
  auto coverage = [&](tev::SystemFace* face) {
    // Glyph renders into the caller's scratch, 64 KiB here, which is ample for a 24-pixel glyph.
    const tev::CachedGlyph& glyph = face->Glyph(0x8ABF, scratch.data(), scratch.size());  // 漢
    uint64_t sum = 0;
    // Summed coverage levels grow when the strokes are thickened, so the sum compares ink between
    // the two faces.
    for (uint8_t level : glyph.levels) sum += level;
    return sum;
  };
  // A face with a real bold style may draw 漢 with no more ink than the regular one, so the
  // comparison runs only for synthesised bold.
  if (bold->face().synthesisedBold()) {
    EXPECT_GT(coverage(bold), coverage(regular));
  }
}

TEST_F(SystemFaceTest, CharacterCodesBecomeCodePoints) {
  struct Case {
    uint32_t code;
    char32_t codePoint;
  };
  for (const Case& c : {Case{'A', U'A'}, Case{0x8ABF, U'漢'}, Case{0x82A9, U'か'}, Case{0xB6, U'ｶ'},
                        Case{0x8140, U'\u3000'}}) {
    EXPECT_EQ(tev::CodePointOf(c.code), c.codePoint) << std::hex << c.code;
  }
  EXPECT_TRUE(tev::IsLeadByte(0x81));
  EXPECT_TRUE(tev::IsLeadByte(0xE0));
  EXPECT_FALSE(tev::IsLeadByte(0xB6)) << "half-width katakana is one byte";
  EXPECT_FALSE(tev::IsLeadByte('A'));
}

TEST_F(SystemFaceTest, AGlyphLargerThanTheScratchIsBlankButKeepsItsAdvance) {
  // At 200 pixels, 'W' needs far more than the 64 bytes of scratch below.
  tev::SystemFace* face = tev::SystemFaceFor(0, 200);
  ASSERT_NE(face, nullptr);
  std::vector<uint8_t> scratch(64);
  const tev::CachedGlyph& glyph = face->Glyph('W', scratch.data(), scratch.size());
  // No levels are kept, but the advance is still positive, so text after the glyph still moves on.
  EXPECT_EQ(glyph.byteCount, 0u);
  EXPECT_GT(glyph.metrics.gmCellIncX, 0);
}

TEST_F(SystemFaceTest, GlyphRowsArePaddedToFourAndLevelsStayWithin64) {
  tev::SystemFace* face = tev::SystemFaceFor(2, 17);
  ASSERT_NE(face, nullptr);
  std::vector<uint8_t> scratch(1 << 16);
  for (uint32_t code : {uint32_t('i'), uint32_t('W'), 0x8ABFu}) {
    const tev::CachedGlyph& glyph = face->Glyph(code, scratch.data(), scratch.size());
    ASSERT_GT(glyph.metrics.gmBlackBoxY, 0u);
    // Rows are padded to a multiple of 4 bytes: a black box 5 wide gives (5 + 3) & ~3 = 8.
    const uint32_t padded = (glyph.metrics.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(glyph.byteCount, padded * glyph.metrics.gmBlackBoxY) << code;
    EXPECT_EQ(glyph.levels.size(), glyph.byteCount);
    for (uint32_t row = 0; row < glyph.metrics.gmBlackBoxY; ++row)
      for (uint32_t x = 0; x < padded; ++x) {
        const uint8_t level = glyph.levels[row * padded + x];
        // Levels run from 0 to 64, and the bytes past the black box width in each row must be 0.
        EXPECT_LE(level, 64);
        if (x >= glyph.metrics.gmBlackBoxX) {
          EXPECT_EQ(level, 0) << "padding";
        }
      }
  }
}

}  // namespace
