// The message commands of group 0x02 through their handlers and assembled
// scripts: the eight display variants in one table, text_h's end in its own
// frame, the reveal after a line interval, the scene-skip cancel's operands,
// text_cat's append, text_w turned into a click wait, the asynchronous path
// while skipping, text_uninit until the next run, the window's settings and
// their errors, and the bound commands.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/command_codes.h"
#include "format/command_table.h"
#include "media/image/image_fixtures.h"
#include "presentation/layer_object.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_runtime.h"
#include "shell/system_files.h"
#include "support/capture.h"
#include "support/frame_input.h"
#include "text/backlog.h"
#include "text/message_commands.h"
#include "text/message_window.h"
#include "text/sound_state.h"
#include "text/voice.h"
#include "text/text_fixture.h"

namespace {

using adv::Command;

// Passed in direct calls where the script would give an empty name or voice. text_cat keeps it as
// the window's voice.
constexpr int32_t None = 0x0FFFFFFF;
// The PC just past the call. Display commands record CommandPc - 12 as their snapshot mark, the
// start of the command itself.
constexpr uint32_t CommandPc = 0x40;

class MessageCommandsTest : public text_testing::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    adv::AdvCommandGroupTableInit();
    // Puts the message, name, other text and two voice file ids into registers 1 to 5, then opens
    // a window with text_init. The read-flag bitmaps must exist before Run, and they are freed in
    // TearDown.
    Load("mov r1, \"あいうえお\"\n"
         "mov r2, \"なまえ\"\n"
         "mov r3, \"かきく\"\n"
         "mov r4, file(\"VO_QUILLMAREN0001\")\n"
         "mov r5, file(\"VA_A\")\n"
         "end\n");
    adv::AdvSystemBitmapsEnsure(data_.get());
    Run();
    message_ = Reg(1);
    name_ = Reg(2);
    other_ = Reg(3);
    characterVoice_ = Reg(4);
    plainVoice_ = Reg(5);
    data_->settings.textSpeed = 0;
    ResetSwitches();
    ASSERT_EQ(Call(Command::text_init, {0, 6, 5, 48, 96, 20, 10, 24}), 1);
  }
  void TearDown() override {
    adv::AdvTextWindowRelease(&window());
    TevMemoryFree(data_->accessBitmap);
    TevMemoryFree(data_->readFlagBitmap);
    data_->accessBitmap = nullptr;
    data_->readFlagBitmap = nullptr;
    ResetSwitches();
    testing_support::ClearFrameInput();
    TextTest::TearDown();
  }
  // These switches are globals shared by every test, so they are reset both before and after each
  // one.
  void ResetSwitches() {
    adv::ClickSkipAllowed = 0;
    adv::QuickAdvance = 0;
    adv::TextAsyncVoice = 0;
    adv::AdvHistoryRecordingSet(&ctx_->historyLog, 1);
    adv::AdvScriptContextIdSet(adv::ContextMain);
  }

  // Runs a command's handler as op_call would: the arguments pushed in
  // push order, the PC just past the call at CommandPc.
  int32_t Call(Command command, std::initializer_list<int32_t> arguments) {
    for (int32_t value : arguments) adv::AdvStackPush(ctx_, value);
    ctx_->code.pc = CommandPc;
    ctx_->code.yield = 0;
    // Results land in register 9, which the tests read back with Reg(9).
    ctx_->resultRegister = 9;
    return adv::AdvCommandHandlerFind(adv::CommandCodeOf(command))(ctx_);
  }

  adv::MessageWindow& window() { return ctx_->messageWindow; }

  int32_t message_ = 0, name_ = 0, other_ = 0, characterVoice_ = 0, plainVoice_ = 0;
};

TEST_F(MessageCommandsTest, TheDisplayVariants) {
  struct Case {
    Command command;
    bool hasTime;
    uint32_t flags;
    int32_t clickSkip;
    int32_t scriptPoints;
    bool saveText;
    bool recordingAfterHistoryOff;
  };
  // text_a and text_wa take no time operand. Click skip changes only in the main context; a button
  // context keeps the 7 set below. text_n, text_h and text_wh save no text, and they switch
  // history recording back on after enable_history 0 has switched it off.
  const Case cases[] = {
      {Command::text, true, 0x10001, 0, 1, true, false},
      {Command::text_w, true, 0x20001, 1, 0, true, false},
      {Command::text_a, false, 0x40001, 0, 1, true, false},
      {Command::text_wa, false, 0x60001, 1, 0, true, false},
      {Command::text_n, true, 0x80001, 1, 1, false, true},
      {Command::text_h, true, 0x10001, 0, 1, false, true},
      {Command::text_wh, true, 0x20001, 1, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(adv::CommandNameByCode(adv::CommandCodeOf(c.command)));
    for (int32_t context : {adv::ContextMain, adv::ContextButton}) {
      SCOPED_TRACE(context);
      adv::AdvScriptPointClear(ctx_);
      std::memset(ctx_->saveState.saveText, 0, sizeof(ctx_->saveState.saveText));
      ctx_->saveState.mark = 0;
      adv::AdvScriptContextIdSet(context);
      adv::ClickSkipAllowed = 7;
      adv::AdvHistoryRecordingSet(&ctx_->historyLog, 0);  // enable_history 0
      const int32_t result = c.hasTime ? Call(c.command, {0, message_, name_, None})
                                       : Call(c.command, {message_, name_, None});
      ASSERT_EQ(result, 1);
      EXPECT_EQ(ctx_->valueStackIndex, 0) << "every argument is taken";
      EXPECT_EQ(window().dwFlags, c.flags);
      EXPECT_EQ(adv::ClickSkipAllowed, context == adv::ContextMain ? c.clickSkip : 7);
      EXPECT_EQ(ctx_->code.scriptPointCount, c.scriptPoints);
      EXPECT_EQ(ctx_->code.yield, 1);
      EXPECT_EQ(ctx_->saveState.mark, CommandPc - 12) << "the snapshot names the command";
      EXPECT_EQ(std::string(ctx_->saveState.saveText), c.saveText ? std::string(window().szText) : "");
      EXPECT_EQ(adv::AdvHistoryRecordingIs(&ctx_->historyLog), c.recordingAfterHistoryOff ? 1 : 0);
      EXPECT_EQ(window().bVisible, 1);
      EXPECT_EQ(window().nText, uint32_t(message_));
      EXPECT_NE(window().szName[0], '\0');
    }
  }
}

TEST_F(MessageCommandsTest, TextHWithMinusTwoEndsInItsOwnFrame) {
  // A time of -2 sets flags 0x40009 and a display time of -1. One update with no input then ends
  // the message and releases the script point.
  ASSERT_EQ(Call(Command::text_h, {-2, message_, None, None}), 1);
  EXPECT_EQ(window().dwFlags, 0x40009u);
  EXPECT_EQ(window().nDisplayTime, -1);
  EXPECT_EQ(ctx_->code.scriptPointCount, 1);
  EXPECT_EQ(ctx_->code.yield, 1) << "the script stops for this frame";
  testing_support::ClearFrameInput();
  EXPECT_EQ(adv::AdvTextUpdate(&window()), 1);
  EXPECT_EQ(window().dwFlags, 0u) << "the message ended in the same frame";
  EXPECT_EQ(ctx_->code.scriptPointCount, 0) << "the script goes on next frame";
}

TEST_F(MessageCommandsTest, AfterALineIntervalTheRevealStaysOnTheLinesTheLayoutDraws) {
  // Font 24 with a ruby line of 12: the layout puts lines 24 + 12 + 1 = 37
  // pixels apart. Three lines of four kana, in a window made anew.
  adv::AdvTextWindowRelease(&window());
  Load("text_init(12, 6, 5, 128, 96, 20, 10, 24)\n"
       "text_set_line_interval(0, 0, 0) -> r1\n"
       "text(1000, \"あいうえおかきくけこさし\", empty, empty)\n");
  adv::AdvSystemBitmapsEnsure(data_.get());
  Run();
  ASSERT_EQ(window().dwFlags, 0x10001u);
  SpriteRecord* sprite = window().pTextObject->hSprite;
  const int32_t maskWidth = window().mask.width;
  // The reveal front moves (reveal length + 64) / 1000 orders a millisecond
  // and the second line's orders start at one mask width. Stop it a quarter
  // of a line past that line's fade ramp.
  const int64_t span = int64_t(window().nRevealLength) + 64;
  const int64_t front = maskWidth + 64 + maskWidth / 4;
  testing_support::ClearFrameInput();
  // Rounds the milliseconds up, so that the front has reached at least `front` orders.
  sys::clockAdvance(uint32_t((front * 1000 + span - 1) / span));
  TevUpdateTime();
  adv::AdvTextUpdate(&window());
  int32_t pitch = 0;
  std::vector<uint32_t> pixels = Pixels(sprite, &pitch);
  auto alpha = [&](int32_t x, int32_t y) { return pixels[size_t(y) * pitch + x] >> 24; };
  // Column 5 of each line's first glyph, a few rows into the glyph (the base
  // text sits one ruby offset of 13 below the line's top).
  constexpr int32_t Column = 5, SecondLine = 37 + 13 + 5, ThirdLine = 74 + 13 + 5;
  EXPECT_NE(alpha(Column, SecondLine), 0u) << "the second line is being revealed";
  EXPECT_EQ(alpha(Column, ThirdLine), 0u) << "the third line waits for its turn";
  // Once the reveal is complete every line shows.
  sys::clockAdvance(1000);
  TevUpdateTime();
  adv::AdvTextUpdate(&window());
  pixels = Pixels(sprite, &pitch);
  EXPECT_NE(alpha(Column, ThirdLine), 0u);
}

TEST_F(MessageCommandsTest, ASceneSkipCancelGivesTheDisplayBackExactlyItsOwnOperands) {
  // Scene skip reaches an unread message: the skip ends and the command runs
  // again from a snapshot taken at it, with its operands on the stack as the
  // script pushed them. The caller's value below them stays its own.
  struct Case {
    const char* name;
    const char* display;
    int32_t displayTime;  // as the command stores it after running again
    uint32_t flags;
  };
  const Case cases[] = {
      {"text_w", "text_w(300, \"あいう\", empty, empty)", 300, 0x20001},
      {"text_wa takes no time", "text_wa(\"あいう\", empty, empty)", 0, 0x60001},
      {"text_h at once", "text_h(-2, \"あいう\", empty, empty)", -1, 0x40009},
      {"text_w with its voice loaded first", "text_set_async_voice(1)\ntext_w(300, \"あいう\", empty, empty)", 300,
       0x20001},
  };
  ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Freeing and rebuilding the bitmaps makes the message unread, so scene skip stops at it.
    adv::AdvSystemBitmapsFree(data_.get());  // the message is unread again
    Load(std::string("text_init(0, 6, 5, 48, 96, 20, 10, 24)\n") +
         "push 777\n"
         "scene_skip(0)\n" + c.display + "\n"
         "pop r6\n"
         "mov r7, 1\n");
    adv::AdvSystemBitmapsEnsure(data_.get());
    ctx_->valueStackIndex = 0;
    ctx_->registers[6] = ctx_->registers[7] = 0;
    // Runs frame by frame, at most six times, until the script has set r7 after the message.
    for (int frame = 0; frame < 6 && Reg(7) != 1; ++frame) Run();
    EXPECT_EQ(ctx_->sceneSkip, 0);
    EXPECT_EQ(window().dwFlags, c.flags) << "shown in normal mode";
    EXPECT_EQ(window().nDisplayTime, c.displayTime);
    EXPECT_EQ(Reg(7), 1) << "the script went on after the message";
    // The 777 pushed before scene_skip comes back unchanged, so the command that runs again
    // consumed only its own operands.
    EXPECT_EQ(Reg(6), 777);
    EXPECT_EQ(ctx_->valueStackIndex, 0);
    // text_set_async_voice in the last case sets a global, which is cleared before the next case.
    adv::TextAsyncVoice = 0;
  }
  adv::AdvSaveStateFree(ctx_);
}

TEST_F(MessageCommandsTest, TextCatKeepsTheFirstPartAndStartsWhereItsRevealEnded) {
  adv::AdvRevealModeSet(0, 1, 0);
  ASSERT_EQ(Call(Command::text, {500, message_, name_, None}), 1);
  const int32_t firstLength = window().nRevealLength;
  ASSERT_GT(firstLength, 0);
  const std::string first = window().szText;
  ASSERT_EQ(Call(Command::text_cat, {500, other_, name_, None}), 1);
  EXPECT_EQ(std::string(window().szText), first + text_testing::Sjis({0x82A9, 0x82AB, 0x82AD}));
  const int32_t newLength = window().nRevealLength;
  ASSERT_GT(newLength, firstLength);
  // The offset is the share of the 500 ms already revealed. For example, lengths of 100 and then
  // 160 give 100 / 160 x 500 = 312.
  EXPECT_EQ(window().dwRevealOffset, uint32_t(float(firstLength) / float(newLength) * 500.0f));
  EXPECT_EQ(ctx_->code.scriptPointCount, 2);
  EXPECT_EQ(window().nVoice, uint32_t(None));
  // The first part shows at once: its glyphs were taken into the shown list.
  EXPECT_FALSE(adv::ShownGlyphList.empty());
}

TEST_F(MessageCommandsTest, TextCatWithNothingToRevealHasOffsetZero) {
  adv::AdvRevealModeSet(0, 1, 0);
  ASSERT_EQ(Call(Command::text, {500, message_, None, None}), 1);
  // During a fast-forward nothing is drawn: old and new reveal lengths are 0.
  window().nRevealLength = 0;
  ctx_->historySkip = 1;
  // With the old and new lengths both 0, the offset below stays 0.
  ASSERT_EQ(Call(Command::text_cat, {500, other_, None, None}), 1);
  ctx_->historySkip = 0;
  EXPECT_EQ(window().nRevealLength, 0);
  EXPECT_EQ(window().dwRevealOffset, 0u);
}

TEST_F(MessageCommandsTest, TextWThenWaitClickBecomesAClickWait) {
  // text_w marks the message as not waiting for a click. wait_click(-1) clears that mark while the
  // message stays up.
  ASSERT_EQ(Call(Command::text_w, {0, message_, None, None}), 1);
  ASSERT_TRUE(window().dwFlags & adv::MessageNoClickWait);
  Call(Command::wait_click, {-1});
  EXPECT_FALSE(window().dwFlags & adv::MessageNoClickWait);
  EXPECT_NE(window().dwFlags, 0u);
}

TEST_F(MessageCommandsTest, TheAsynchronousPathWhileSkippingStartsNoJobAndDrawsAtOnce) {
  // With async voice on while skipping, text starts no voice job and draws the whole message in
  // this call.
  adv::TextAsyncVoice = 1;
  ctx_->skipMode = 1;
  ASSERT_EQ(Call(Command::text, {0, message_, name_, None}), 1);
  ctx_->skipMode = 0;
  EXPECT_EQ(adv::AdvScriptFrameHookGet(), nullptr) << "no voice job waits";
  EXPECT_EQ(adv::TextAsyncBusy, 0);
  EXPECT_EQ(window().dwFlags, 0x10001u);
  EXPECT_EQ(std::string(window().szText), text_testing::Sjis({0x82A0, 0x82A2, 0x82A4, 0x82A6, 0x82A8}));
  EXPECT_EQ(ctx_->code.scriptPointCount, 1);
}

TEST_F(MessageCommandsTest, AMessageVoiceBelongsToTheMessageUnlessItIsACharacterVoiceWithoutItsData) {
  // With no character voice data, a character voice is dropped entirely: no name and no voice
  // flag.
  adv::CharacterVoicesPresent = 0;
  ASSERT_EQ(Call(Command::text, {0, message_, name_, characterVoice_}), 1);
  EXPECT_STREQ(window().szVoice, "");
  EXPECT_FALSE(window().dwState & adv::MessageHasVoice);
  // Without a volume entry the voice is not played but still named.
  ASSERT_EQ(Call(Command::text, {0, message_, name_, plainVoice_}), 1);
  EXPECT_STREQ(window().szVoice, "VA_A");
  EXPECT_TRUE(window().dwState & adv::MessageHasVoice);
  EXPECT_EQ(adv::AdvVoiceIsPlaying(&ctx_->soundState), 0);
}

TEST_F(MessageCommandsTest, WithoutTheWindowEveryDisplayFails) {
  // After text_uninit, display commands return 0 and log an error naming the command, but their
  // operands are still popped.
  ASSERT_EQ(Call(Command::text_uninit, {}), 1);
  EXPECT_EQ(window().bWindowInit, 0);
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(Call(Command::text, {0, message_, None, None}), 0);
  EXPECT_NE(capture.text().find("text initialize error : text\n"), std::string::npos) << capture.text();
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_EQ(Call(Command::text_n, {0, message_, None, None}), 0);
  EXPECT_NE(capture.text().find("text initialize error : _text_n\n"), std::string::npos);
}

TEST_F(MessageCommandsTest, TextUninitLeavesTheBaseAndTheIconsOnScreenUntilTheNextRun) {
  // White images: a 64 x 32 base at (100, 100), icons of 16 x 16; the auto
  // icon at (20, 200) shows while auto mode is on.
  WriteFile(root_ / "data" / "BASE.bmp", fixtures::MakeBmp(64, 32, 24, fixtures::Bytes(64 * 3 * 32, 0xFF)));
  WriteFile(root_ / "data" / "ICON.bmp", fixtures::MakeBmp(16, 16, 24, fixtures::Bytes(16 * 3 * 16, 0xFF)));
  Load("text_set_base(0, 100, 100, file(\"BASE\"))\n"
       "text_set_icon(0, 0, file(\"ICON\"), 0)\n"
       "text_set_icon(200, 20, file(\"ICON\"), 2)\n"
       "text_show(0)\n"
       "auto_set(1)\n");
  adv::AdvSystemBitmapsEnsure(data_.get());
  Run();
  adv::AdvLayerObjectApplyAll();  // the frame's step places the sprites
  ASSERT_NE(window().pBaseObject, nullptr);
  ASSERT_NE(window().icons[2].object, nullptr);
  SpriteRecord* const base = window().pBaseObject->hSprite;
  SpriteRecord* const autoIcon = window().icons[2].object->hSprite;
  ASSERT_EQ(TevSpriteGetForeground(110, 110, 0), base);
  ASSERT_EQ(TevSpriteGetForeground(25, 205, 0), autoIcon);

  Load("text_uninit()\n");
  Run();
  EXPECT_EQ(window().bWindowInit, 0);
  EXPECT_EQ(window().pBaseObject, nullptr);
  EXPECT_EQ(TevSpriteGetForeground(110, 110, 0), base) << "the panel stays for the scene's transition";
  EXPECT_EQ(TevSpriteGetForeground(25, 205, 0), autoIcon);

  Load("run(-1, 0, 0)\n");
  Run();
  // Running another script is what finally removes the panel and icons left by text_uninit.
  EXPECT_EQ(TevSpriteGetForeground(110, 110, 0), nullptr);
  EXPECT_EQ(TevSpriteGetForeground(25, 205, 0), nullptr);
}

TEST_F(MessageCommandsTest, TextSpeedIsKeptInTheSettings) {
  const struct {
    int32_t speed, stored;
  } cases[] = {{250, 100}, {-1, 100}, {0, 0}, {40, 40}, {100, 100}};
  for (const auto& c : cases) {
    ASSERT_EQ(Call(Command::text_set_time, {c.speed}), 1);
    int32_t offset32;
    std::memcpy(&offset32, reinterpret_cast<const uint8_t*>(&data_->settings) + 32, 4);
    EXPECT_EQ(offset32, c.stored) << c.speed;
    ASSERT_EQ(Call(Command::text_get_time, {}), 1);
    EXPECT_EQ(Reg(9), c.stored);
  }
}

TEST_F(MessageCommandsTest, SettingsErrorsAndOutOfRangeNumbers) {
  testing_support::DebugOutputCapture capture;
  // A last operand of 4 is refused as invalid. An icon number of 1 that has no icon succeeds and
  // does nothing.
  EXPECT_EQ(Call(Command::text_set_rect, {8, 8, 16, 16, 4}), 0);
  EXPECT_NE(capture.text().find("text_set_rect : invalid param\n"), std::string::npos);
  EXPECT_EQ(Call(Command::text_set_rect, {8, 8, 16, 16, 1}), 1) << "an icon that does not exist: nothing";

  // Index 16 is out of range. For index 3, the first operand becomes the effect colour, the second
  // the text colour, and the name is stored with its length.
  EXPECT_EQ(Call(Command::text_set_color, {0x000000, 0xFF0000, name_, 16}), 0);
  EXPECT_NE(capture.text().find("over : text_set_color 16\n"), std::string::npos);
  EXPECT_EQ(Call(Command::text_set_color, {0x112233, 0xFF0000, name_, 3}), 1);
  const adv::NameColour& entry = data_->settings.nameColours[3];
  EXPECT_EQ(entry.used, 1);
  EXPECT_EQ(entry.textColour, 0xFF0000);
  EXPECT_EQ(entry.effectColour, 0x112233);
  EXPECT_EQ(std::string(entry.name, size_t(entry.nameLength)), text_testing::Sjis({0x82C8, 0x82DC, 0x82A6}));

  const int32_t group = window().nButtonGroup;
  const int32_t mode = window().nTextMode;
  const int32_t iconMode = window().nIconMode;
  // Button group 16 or -2, text mode 3 and icon mode 2 are accepted but change nothing. An icon
  // with no file creates no object. Group 5 is then taken.
  EXPECT_EQ(Call(Command::text_set_btn, {16}), 1);
  EXPECT_EQ(Call(Command::text_set_btn, {-2}), 1);
  EXPECT_EQ(Call(Command::set_text_mode, {3}), 1);
  EXPECT_EQ(Call(Command::text_set_icon_mode, {2}), 1);
  EXPECT_EQ(Call(Command::text_set_icon, {0, 0, None, 3}), 1);
  EXPECT_EQ(window().nButtonGroup, group);
  EXPECT_EQ(window().nTextMode, mode);
  EXPECT_EQ(window().nIconMode, iconMode);
  for (const auto& icon : window().icons) EXPECT_EQ(icon.object, nullptr);
  EXPECT_EQ(Call(Command::text_set_btn, {5}), 1);
  EXPECT_EQ(window().nButtonGroup, 5);
}

TEST_F(MessageCommandsTest, WindowAlphaWithoutABaseImageIsOnlyStored) {
  testing_support::DebugOutputCapture capture;
  // The first operand says whether to store. With no base image, the alpha only goes into the
  // settings and is logged.
  ASSERT_EQ(Call(Command::text_window_set_alpha, {1, 128}), 1);  // store, alpha
  EXPECT_EQ(data_->settings.messageWindowAlpha, 128);
  EXPECT_EQ(window().pBaseObject, nullptr);
  EXPECT_NE(capture.text().find("text_window_set_alpha 128, 1\n"), std::string::npos) << capture.text();
  ASSERT_EQ(Call(Command::text_window_set_alpha, {0, 50}), 1);
  EXPECT_EQ(data_->settings.messageWindowAlpha, 128) << "store 0 keeps the setting";
}

TEST_F(MessageCommandsTest, GetTextCopiesIntoStringRegistersOnly) {
  ASSERT_EQ(Call(Command::text, {0, message_, name_, None}), 1);
  std::memset(window().szText, 'a', 3000);
  window().szText[3000] = '\0';
  adv::AdvStringRegister(2)[0] = 'x';
  adv::AdvStringRegister(2)[1] = '\0';
  // Operands 0x10000001 to 0x10000003 name string registers. A plain number as one target makes
  // the whole command return 0 and copy nothing.
  ASSERT_EQ(Call(Command::get_text, {0x10000001, 0x10000002, 5}), 1);
  EXPECT_EQ(Reg(9), 0) << "a numeric target";
  EXPECT_STREQ(adv::AdvStringRegister(2), "x") << "nothing copied";
  ASSERT_EQ(Call(Command::get_text, {0x10000001, 0x10000002, 0x10000003}), 1);
  EXPECT_EQ(Reg(9), 1);
  // The 3000-byte text is cut to 2046 bytes to fit register 1. Register 3 receives the name and
  // register 2 is left empty.
  EXPECT_EQ(std::strlen(adv::AdvStringRegister(1)), size_t(2046)) << "a long text is cut to the register";
  EXPECT_STREQ(adv::AdvStringRegister(3), window().szName);
  EXPECT_STREQ(adv::AdvStringRegister(2), "");
}

TEST_F(MessageCommandsTest, EnableHistorySwitchesRecording) {
  ASSERT_EQ(Call(Command::enable_history, {0}), 1);
  EXPECT_EQ(adv::AdvHistoryRecordingIs(&ctx_->historyLog), 0);
  ASSERT_EQ(Call(Command::text_n, {0, message_, None, None}), 1);
  EXPECT_EQ(adv::AdvHistoryRecordingIs(&ctx_->historyLog), 1) << "text_n switches recording back on";
}

// Every message display and window command and every choice command has a
// handler of its own; the backlog and glossary codes belong elsewhere.
TEST(MessageCommandTable, EveryMessageAndChoiceCommandIsBound) {
  // Binding text to nullptr makes the lookup return the handler used for an unbound code. Any
  // entry still equal to it after the table is rebuilt has no handler of its own.
  ASSERT_TRUE(adv::AdvCommandBind(Command::text, nullptr));
  const adv::CommandHandler notAvailable = adv::AdvCommandHandlerFind(adv::CommandCodeOf(Command::text));
  adv::AdvCommandGroupTableInit();
  int messageCommands = 0, choiceCommands = 0;
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    const uint32_t group = entry.code >> 16;
    // These codes sit in group 0x02 but are the backlog commands, so they are skipped.
    const bool backlog = entry.code == 0x020014 || entry.code == 0x020034 ||
                         (entry.code >= 0x020024 && entry.code <= 0x02002e);
    if ((group != 0x02 || backlog) && group != 0x06) continue;
    const adv::CommandHandler handler = adv::AdvCommandHandlerFind(entry.code);
    EXPECT_NE(handler, nullptr) << entry.name;
    EXPECT_NE(handler, notAvailable) << entry.name;
    ++(group == 0x02 ? messageCommands : choiceCommands);
  }
  // 54 message commands and 11 choice commands are expected to be bound.
  EXPECT_EQ(messageCommands, 54);
  EXPECT_EQ(choiceCommands, 11);
}

}  // namespace
