// Text sprites: sized to their measured text, widened where the face or the
// effect draws past the measure, filled with the background option, drawn.
#include "media/font/font_fixture.h"
#include "sprite_fixture.h"

namespace {

using font_testing::Box;
using font_testing::MakeFontSet;

class SpriteTextTest : public sprite_testing::SpriteTest {
 protected:
  // Font settings go back to their defaults after the base setup, so every test starts from the
  // same size, type and effect. The font set file is written before any test loads it.
  void SetUp() override {
    SpriteTest::SetUp();
    tev::FontSettingsSetDefaults();
    // Glyphs of 2 x 2 on the top of an 8-pixel line, 4 apart.
    Write("text.fnt", MakeFontSet(8, 6, {{'A', Box(2, 2, 64, 6, 4)}, {'B', Box(2, 2, 32, 6, 4)}}));
  }
  // Fonts are released before the base teardown, which is SetUp's order reversed.
  void TearDown() override {
    tev::FontReleaseAll();
    SpriteTest::TearDown();
  }
  // ASSERT_EQ inside a void helper only returns from the helper, so the calling test keeps running
  // after a failed load. Size 8 matches the font set's 8-pixel line.
  void UseFontSet() {
    ASSERT_EQ(TevFontOrgSetLoad("text.fnt"), 1);
    ASSERT_EQ(TevFontSetType(4), 1);
    TevFontSetFontSize(8);
  }
};

TEST_F(SpriteTextTest, ATextSpriteIsItsMeasuredTextDrawnAtTheOrigin) {
  UseFontSet();
  SpriteRecord* sprite = Keep(TevSpriteCreateText(render_, "<bkcolor=FF000010>AB", 3, 0x80FFFFFFu));
  ASSERT_NE(sprite, nullptr);
  // Measured: 4 + 4 + 3 wide, 8 + 2 high.
  EXPECT_EQ(sprite->width, 11);
  EXPECT_EQ(sprite->height, 10);
  EXPECT_EQ(sprite->image->width, 11);
  EXPECT_EQ(sprite->image->height, 10);
  EXPECT_EQ(sprite->srcRect.right, 11);
  EXPECT_EQ(sprite->srcRect.bottom, 10);
  EXPECT_EQ(sprite->color, 0x80FFFFFFu);
  EXPECT_EQ(sprite->priority, 3);
  // A text sprite is created hidden.
  EXPECT_EQ(sprite->visible, 0);
  int32_t pitch = 0, rows = 0;
  // Pitch counts pixels, not bytes, since the index below is y * pitch + x on uint32_t.
  const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  // A at (1, 1) and B at (5, 1), 2 x 2 each, over the background.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      // Everywhere the glyphs do not cover holds the bkcolor option's colour.
      uint32_t expected = 0xFF000010u;
      // Glyph A is opaque white in the image. The sprite colour 0x80FFFFFF stays in the record and
      // is not applied to the pixels.
      if (y >= 1 && y < 3 && x >= 1 && x < 3) expected = 0xFFFFFFFFu;
      // Worked through: alpha (255·127 + 255·128) >> 8 = 254, red and green 255·127 >> 8 = 126,
      // blue (16·128 + 255·127) >> 8 = 134, giving 0xFE7E7E86.
      if (y >= 1 && y < 3 && x >= 5 && x < 7) {
        // B's level 32 (alpha 127) blended over the opaque background.
        expected = ((255 * 127 + 255 * 128) >> 8) << 24 | ((0xFF * 127) >> 8) << 16 | ((0xFF * 127) >> 8) << 8 |
                   ((0x10 * 128 + 0xFF * 127) >> 8);
      }
      EXPECT_EQ(pixels[size_t(y) * pitch + x], expected) << x << "," << y;
    }
  TevSpriteUnlock(sprite);
}

// Extra widths add up: type 3 with effect 3 gives 1 + 2. Only the effect adds rows.
TEST_F(SpriteTextTest, TypesOneAndThreeAndTheWideOutlineWidenTheImage) {
  struct Case {
    int32_t type, effect, extraWidth, extraHeight;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 0, 1, 0}, Case{2, 0, 0, 0}, Case{3, 0, 1, 0}, Case{0, 3, 2, 2},
                        Case{3, 3, 3, 2}}) {
    ASSERT_EQ(TevFontSetType(c.type), 1);
    TevFontSetEffect(c.effect);
    TevFontSetFontSize(20);
    int32_t measured[2];
    ASSERT_EQ(TevFontGetSize("Text", measured), 1);
    SpriteRecord* sprite = Keep(TevSpriteCreateText(render_, "Text", 0, 0xFFFFFFFFu));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->width, measured[0]) << c.type << "/" << c.effect;
    EXPECT_EQ(sprite->height, measured[1]);
    EXPECT_EQ(sprite->image->width, measured[0] + c.extraWidth) << c.type << "/" << c.effect;
    EXPECT_EQ(sprite->image->height, measured[1] + c.extraHeight);
    int32_t pitch = 0, rows = 0;
    const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
    size_t drawn = 0;
    // The count covers the whole pitch including padding, so the check is only a lower bound.
    for (int32_t i = 0; i < pitch * rows; ++i) drawn += pixels[i] != 0;
    TevSpriteUnlock(sprite);
    EXPECT_GT(drawn, 20u) << "the text is drawn";
    Release(sprite);
  }
  // A size set by TevFontSetFontSize lasts across creations, unlike the per-call size option.
  EXPECT_EQ(TevFontGetFontSize(), 20);
}

TEST_F(SpriteTextTest, TheSizeOptionHoldsForOneCallOnly) {
  TevFontSetFontSize(16);
  // Text made only of an option draws nothing and returns null, yet the size is still put back.
  EXPECT_EQ(TevSpriteCreateText(render_, "<size=30>", 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(TevFontGetFontSize(), 16);
  SpriteRecord* large = Keep(TevSpriteCreateText(render_, "<size=30>x", 0, 0xFFFFFFFFu));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->height, 32);
  EXPECT_EQ(TevFontGetFontSize(), 16);
}

TEST_F(SpriteTextTest, TextIsDrawnIntoAnExistingSprite) {
  UseFontSet();
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 8, 6, 0));
  ASSERT_NE(sprite, nullptr);
  // Drawn at (2, 1), glyph A's box at (1, 1) lands at (3, 2). The bkcolor option fills nothing in
  // an existing sprite, so other pixels stay 0.
  EXPECT_EQ(TevSpriteCreateTextEx(sprite, "<bkcolor=FF00FF00>A", 2, 1, 0x12345678u), 1);
  EXPECT_EQ(sprite->color, 0x12345678u);
  int32_t pitch = 0, rows = 0;
  const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool glyph = x >= 3 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(pixels[size_t(y) * pitch + x], glyph ? 0xFFFFFFFFu : 0u) << "no background here: " << x << "," << y;
    }
  TevSpriteUnlock(sprite);
  // An info record has no image, so the Ex call returns 0. It was never passed to Keep, so it is
  // freed here.
  SpriteRecord* header = TevSpriteInfoCreate(nullptr, 4, 4, 0);
  EXPECT_EQ(TevSpriteCreateTextEx(header, "A", 0, 0, 0), 0) << "a sprite without an image";
  tev::SpriteRecordFree(header);
}

}  // namespace
