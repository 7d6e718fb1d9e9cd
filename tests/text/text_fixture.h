// A fixture for the message text code: a game folder with the engine state,
// the task scheduler, the software renderer and the game's render object, a
// fake clock, and a font set made by the test, so that every glyph's box,
// advance and pixels are known: each two-byte character of rows 0x81 and
// 0x82 is a solid square of size - 2 pixels at the pen (advance = size), each
// ASCII character a half-width box (advance size / 2). Sets of 12, 24 and 40
// pixels are loaded; the font is type 4 at 24 pixels, effect 0, colour white.
// SuiteTextFixture keeps the same fixture up for a whole suite of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/font/font.h"
#include "media/font/font_fixture.h"
#include "script/script_runtime.h"
#include "shell/system_files.h"
#include "shell/game_folder_fixture.h"
#include "shell/program_values.h"
#include "sys/clock.h"
#include "text/message_layout.h"

namespace text_testing {

// A font set of one pixel size with the glyphs described above.
inline font_testing::Bytes TestFontSet(int32_t size) {
  std::map<uint32_t, font_testing::SetGlyph> glyphs;
  const uint32_t box = uint32_t(size - 2);
  for (uint32_t high : {0x81u, 0x82u, 0x83u})
    for (uint32_t low = 0x40; low <= 0xFC; ++low)
      glyphs[high << 8 | low] = font_testing::Box(box, box, 64, size, int16_t(size));
  for (uint32_t c = 0x21; c < 0x7F; ++c) glyphs[c] = font_testing::Box(uint32_t(size / 2 - 1), box, 64, size,
                                                                      int16_t(size / 2));
  return font_testing::MakeFontSet(size, size, glyphs);
}

// Two-byte characters as text: "\x82\xa0" and so on.
inline std::string Sjis(std::initializer_list<uint16_t> codes) {
  std::string text;
  for (uint16_t code : codes) {
    text += char(code >> 8);
    text += char(code & 0xFF);
  }
  return text;
}
// n different kana (ぁ is avoided: it may not begin a line).
inline std::string Kana(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += Sjis({uint16_t(0x82A0 + 2 * (i % 40))});
  return text;
}
inline const std::string FullStop = Sjis({0x8142});

class TextTest : public GameFolderTest {
 protected:
  static constexpr int32_t ScreenWidth = 256;
  static constexpr int32_t ScreenHeight = 256;

  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(engine_.StartTasks());
    ASSERT_TRUE(engine_.StartLoadBuffer());
    ASSERT_TRUE(engine_.StartSoftwareRenderer(ScreenWidth, ScreenHeight, 256));
    ASSERT_TRUE(engine_.StartRender());
    for (int32_t size : FontSetSizes) WriteFile(root_ / "data" / FontSetName(size), TestFontSet(size));
    ASSERT_EQ(TevRenderLockEnter(), 1);
    TextCaseBegin();
  }

  void TearDown() override {
    TextCaseEnd();
    TevRenderLockLeave();
    TevRenderSetActive(nullptr);
    ctx_->render = nullptr;
    adv::AdvSystemBitmapsFree(data_.get());  // made by the tests that load scripts
    GameFolderTest::TearDown();
  }

  // What a case begins with once the engine is up and the font sets are
  // written: the fake clock at 1000 ms, the render object given to the
  // script, the main context without a frame hook, the game's size, the font
  // sets loaded with the font above, and the text layout and reveal mode at
  // their defaults with no glyphs listed.
  void TextCaseBegin() {
    sys::clockInstallFake(1000);
    TevUpdateTime();
    ctx_->render = engine_.render;
    adv::AdvScriptContextIdSet(adv::ContextMain);
    adv::AdvScriptFrameHookSet(nullptr);
    adv::AdvProgramValues().gameWidth = ScreenWidth;
    adv::AdvProgramValues().gameHeight = ScreenHeight;
    tev::FontSettingsSetDefaults();
    for (int32_t size : FontSetSizes) ASSERT_EQ(TevFontOrgSetLoad(FontSetName(size).c_str()), 1);
    ASSERT_EQ(TevFontSetType(4), 1);
    TevFontSetFontSize(24);
    TevFontSetEffect(0);
    TevFontSetColor(0x00FFFFFF, 0);
    TextStateReset();
  }

  // Releases what a case made (its sprites, the glyph mask, every font) and
  // puts the text state back; the engine stays up.
  void TextCaseEnd() {
    for (SpriteRecord* sprite : sprites_) TevSpriteRelease(ctx_->render, sprite);
    sprites_.clear();
    adv::AdvGlyphMaskFree(&mask_);
    tev::FontReleaseAll();
    sys::clockRemoveFake();
    TextStateReset();
  }

  // A transparent sprite of that size, released by the fixture.
  SpriteRecord* Sprite(int32_t width, int32_t height) {
    SpriteRecord* sprite = TevSpriteCreate(ctx_->render, width, height, 100);
    EXPECT_NE(sprite, nullptr);
    if (sprite) {
      sprites_.push_back(sprite);
      TevSpritePaint(sprite, nullptr, 0);
    }
    return sprite;
  }

  // The sprite's pixels.
  static std::vector<uint32_t> Pixels(SpriteRecord* sprite, int32_t* pitch = nullptr) {
    int32_t width = 0, height = 0;
    uint32_t* pixels = TevSpriteLock(sprite, &width, &height);
    std::vector<uint32_t> copy(pixels, pixels + size_t(width) * height);
    TevSpriteUnlock(sprite);
    if (pitch) *pitch = width;
    return copy;
  }

  static constexpr int32_t FontSetSizes[] = {12, 24, 40};
  static std::string FontSetName(int32_t size) { return "text" + std::to_string(size) + ".fnt"; }

  static void TextStateReset() {
    adv::TextLayout = adv::TextLayoutSettings{};
    adv::AdvRevealModeSet(0, 1, 0);
    adv::ShownGlyphList.clear();
    adv::NewGlyphList.clear();
  }

  adv::GlyphRevealMask mask_{};
  std::vector<SpriteRecord*> sprites_;
};

// The text fixture brought up once for a whole suite whose cases each need
// the engine but change only what a case's start and end put back: a fresh
// start-task block, the program values, the fonts and the text state.
// Bringing the engine up costs far more than such a case (the software
// renderer's buffers above all, which the address sanitizer makes dear to
// allocate and free), so a suite of hundreds of them keeps one from its
// SetUpTestSuite to its TearDownTestSuite and calls CaseBegin and CaseEnd
// around each case.
class SuiteTextFixture : public TextTest {
 public:
  void TestBody() override {}
  // SetUp begins a case of its own, and TearDown ends one. A fixture that
  // could not be brought up is taken down at once and is not Up().
  void SuiteBegin() {
    SetUp();
    up_ = !HasFatalFailure();
    if (up_) {
      CaseEnd();
    } else {
      TearDown();
    }
  }
  void SuiteEnd() {
    if (!up_) return;
    up_ = false;
    CaseBegin();
    TearDown();
  }
  bool Up() const { return up_; }

  void CaseBegin() {
    StartTaskBegin();
    ProgramValuesReset();
    // The search paths as the file layer began (a command may set others).
    TevSystemPathClear();
    ASSERT_EQ(TevSystemPathSet(Data().c_str()), 1);
    TextCaseBegin();
  }
  void CaseEnd() {
    TextCaseEnd();
    ctx_->render = nullptr;
    adv::AdvSystemBitmapsFree(data_.get());
    StartTaskEnd();
    adv::AdvProgramValues() = adv::ProgramValues{};
  }

  adv::ScriptContext* Context() const { return ctx_; }

 private:
  bool up_ = false;
};

}  // namespace text_testing
