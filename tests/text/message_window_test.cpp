// The message window on the fake clock and the fake frame input: reveal and
// click waits, skip, quick advance, messages that end by themselves, the
// auto-advance time-out, the scene-skip cancel, and the save block's round
// trip.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "presentation/layer_object.h"
#include "script/save_buffer.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "shell/system_files.h"
#include "support/files.h"
#include "support/frame_input.h"
#include "support/save_block_check.h"
#include "text/message_window.h"
#include "text/text_fixture.h"

namespace {

using testing_support::FrameInput;
using testing_support::SetFrameInput;

// Each test starts from one script run that stores three text offsets. A window is set up at font
// size 24, with the text speed, skip and click settings reset so that every test chooses its own.
class MessageWindowTest : public text_testing::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // Three texts of Text.dat, their offsets left in r1 to r3.
    Load("mov r1, \"あいうえおかきく\"\n"
         "mov r2, \"なまえ\"\n"
         "mov r3, \"さしすせそ\"\n"
         "end\n");
    // Creates the access and read-flag bitmaps that read checks use; TearDown frees them.
    adv::AdvSystemBitmapsEnsure(data_.get());
    Run();
    message_ = uint32_t(Reg(1));
    name_ = uint32_t(Reg(2));
    other_ = uint32_t(Reg(3));
    ASSERT_EQ(adv::AdvTextWindowInit(ctx_, &window(), 24, 10, 20, 96, 48, 5, 6, 0), 1);
    // A text speed of 0 gives no reveal time, so by default text shows at once.
    data_->settings.textSpeed = 0;
    data_->settings.autoModeWait = 20;
    // With unreadSkip at 0, skip mode stops at text not yet read.
    data_->settings.unreadSkip = 0;
    ctx_->code.pc = 0x40;
    adv::QuickAdvance = 0;
    adv::ClickSkipAllowed = 0;
    adv::ClickSkipBits = 0;
    adv::ClickSkipEnable = 1;
    testing_support::ClearFrameInput();
  }
  void TearDown() override {
    adv::AdvTextWindowRelease(&window());
    // Freed and nulled so the next SetUp's ensure call makes fresh bitmaps.
    TevMemoryFree(data_->accessBitmap);
    TevMemoryFree(data_->readFlagBitmap);
    data_->accessBitmap = nullptr;
    data_->readFlagBitmap = nullptr;
    // The click globals are process-wide, so they are reset here as well as in SetUp.
    adv::QuickAdvance = 0;
    adv::ClickSkipAllowed = 0;
    adv::ClickSkipBits = 0;
    TextTest::TearDown();
  }

  adv::MessageWindow& window() { return ctx_->messageWindow; }

  // What a display command does before the window takes over: the operands,
  // the flag word, name and message drawn, the reveal time, the window shown
  // and, for a message that holds the script, a script point.
  void Show(uint32_t flags, int32_t displayTime, uint32_t text, uint32_t name = adv::NoOperand,
            bool holds = true) {
    adv::MessageWindow& w = window();
    w.nDisplayTime = displayTime;
    w.nText = text;
    w.nName = name;
    w.nVoice = adv::NoOperand;
    w.dwFlags = flags;
    w.dwState = 0;
    w.bExternal = 0;
    // The base colour pair is taken from the font, so colour tags in the text have something to
    // return to.
    TevFontGetColor(&w.dwBaseTextColor, &w.dwBaseEffectColor);
    w.dwTextColor = w.dwBaseTextColor;
    w.dwEffectColor = w.dwBaseEffectColor;
    adv::ShownGlyphList.clear();
    adv::AdvTextDrawName(ctx_, &w);
    adv::AdvTextDrawMessage(ctx_, &w);
    // A display time of -2 skips setting the wait time, so the caller can set dwRevealTime itself.
    if (displayTime != -2) adv::AdvTextSetWaitTime(&w, displayTime);
    w.bRevealAll = 0;
    adv::AdvTextWindowShow(&w, 1);
    // The pushed script point is what the window pops when a message that holds the script ends;
    // ScriptPoints shows the count.
    if (holds) adv::AdvScriptPointPush();
  }

  // One frame of the window: the clock moves on, this frame's input is set
  // and the window's update runs; its result.
  int32_t Frame(uint32_t ms, const FrameInput& input = {}) {
    // The update returns 1 on frames where the message moves on and 0 while it only waits, as the
    // tests below check.
    sys::clockAdvance(ms);
    TevUpdateTime();
    SetFrameInput(input);
    return adv::AdvTextUpdate(&window());
  }

  static FrameInput Click() {
    FrameInput input;
    // Pressed and held in the same frame, like one click of the primary mouse button.
    input.keyPush = TEV_KEY_MOUSE_PRIMARY;
    input.keyOn = TEV_KEY_MOUSE_PRIMARY;
    return input;
  }

  int32_t ScriptPoints() const { return ctx_->code.scriptPointCount; }
  // The text sprite's alpha at a pixel of the first glyph.
  uint32_t FirstGlyphAlpha() {
    // The first Pixels call gives the data and the second the row pitch; (5, 5) lies inside the
    // first glyph.
    const std::vector<uint32_t> pixels = Pixels(window().pTextObject->hSprite);
    int32_t pitch = 0;
    Pixels(window().pTextObject->hSprite, &pitch);
    return pixels[size_t(5) * pitch + 5] >> 24;
  }

  // Offsets of the message, name and other text, taken from r1 to r3 in SetUp.
  uint32_t message_ = 0, name_ = 0, other_ = 0;
};

TEST_F(MessageWindowTest, WithoutRevealTimeTheTextShowsAtOnceAndWaitsForAClick) {
  Show(adv::MessageNormal | adv::MessageRevealing, 0, message_, name_);
  // With text speed 0 no mask is kept, so the glyph is opaque at once.
  EXPECT_EQ(FirstGlyphAlpha(), 0xFFu) << "no mask: the text shows as drawn";
  // The name field holds the stored double-byte name text.
  EXPECT_EQ(std::string(window().szName), "\x82\xc8\x82\xdc\x82\xa6");
  // The first update ends the reveal and switches to the click wait.
  EXPECT_EQ(Frame(16), 1);
  EXPECT_EQ(window().dwFlags, adv::MessageNormal | adv::MessageClickWait);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(1000), 0) << "it waits without a click";
  EXPECT_EQ(ScriptPoints(), 1);
  // A click ends the message, clears every flag and pops the script point that Show pushed.
  EXPECT_EQ(Frame(16, Click()), 1);
  EXPECT_EQ(window().dwFlags, 0u);
  EXPECT_EQ(ScriptPoints(), 0) << "the script is released";
}

TEST_F(MessageWindowTest, AClickCompletesTheRevealAndWithQuickAdvanceEndsTheMessage) {
  // A text speed of 50 gives a reveal time, so the mask starts by hiding the text.
  data_->settings.textSpeed = 50;
  for (int32_t quick : {0, 1}) {
    SCOPED_TRACE("quick advance " + std::to_string(quick));
    adv::QuickAdvance = quick;
    // Clicks may cut the reveal short in both cases; only QuickAdvance differs between them.
    adv::ClickSkipAllowed = 1;
    // Input from the previous loop is cleared so no click carries over.
    testing_support::ClearFrameInput();
    Show(adv::MessageNormal | adv::MessageRevealing, 0, message_);
    EXPECT_EQ(FirstGlyphAlpha(), 0u) << "the mask hides the text";
    EXPECT_EQ(Frame(16), 1);
    EXPECT_EQ(window().dwFlags & adv::MessageRevealing, adv::MessageRevealing);
    Frame(16, Click());
    EXPECT_EQ(FirstGlyphAlpha(), 0xFFu) << "the click completes the reveal";
    // With quick advance, the click that completes the reveal also ends the message.
    if (quick) {
      EXPECT_EQ(window().dwFlags, 0u);
      EXPECT_EQ(ScriptPoints(), 0);
    } else {
      EXPECT_EQ(window().dwFlags, adv::MessageNormal | adv::MessageClickWait);
      EXPECT_EQ(Frame(16, Click()), 1);
      EXPECT_EQ(window().dwFlags, 0u);
    }
  }
}

TEST_F(MessageWindowTest, SkipModeStopsAtUnreadTextUnlessControlIsHeld) {
  ctx_->skipMode = 1;
  Show(adv::MessageNormal | adv::MessageRevealing, 0, message_);
  // Reaching unread text while skipping posts message 1 with 1 in its first slot.
  EXPECT_EQ(ctx_->messagePosted, 1) << "unread text while skipping posts message 1";
  EXPECT_EQ(ctx_->messageSlots[1][0], 1);
  FrameInput skipOnly;
  // Frames without a key neither skip nor click, so the message ends up waiting for a click.
  for (int i = 0; i < 5; ++i) Frame(16, skipOnly);
  EXPECT_EQ(window().dwFlags, adv::MessageNormal | adv::MessageClickWait) << "it waits for a click";

  // The first message is ended by hand, clearing its flags and popping its script point, before
  // the second is shown.
  window().dwFlags = 0;
  adv::AdvScriptPointPop();
  Show(adv::MessageNormal | adv::MessageRevealing, 0, other_);
  FrameInput control;
  control.keyOn = TEV_KEY_CONTROL;
  // Holding CONTROL must end the message within two frames; the loop stops as soon as the flags
  // clear.
  for (int i = 0; i < 2 && window().dwFlags; ++i) Frame(16, control);
  EXPECT_EQ(window().dwFlags, 0u) << "with CONTROL the message is skipped";
  EXPECT_EQ(ScriptPoints(), 0);
}

TEST_F(MessageWindowTest, AMessageWithoutClickWaitEndsByItselfAndNeverHoldsTheScript) {
  data_->settings.textSpeed = 10;
  adv::TextDoneFlags[0] = adv::TextDoneFlags[1] = 0;
  // No script point is pushed, so at the end the count must still be 0.
  Show(adv::MessageNoClickWait | adv::MessageRevealing, 0, message_, adv::NoOperand, false);
  int frames = 0;
  // The 1,000-frame bound keeps a message that never ends from looping forever.
  while (window().dwFlags && frames < 1000) {
    const int32_t result = Frame(16);
    if (window().dwFlags) {
      EXPECT_EQ(result, 0) << "the update does not hold while it reveals";
    }
    ++frames;
  }
  EXPECT_EQ(window().dwFlags, 0u);
  EXPECT_EQ(ScriptPoints(), 0);
  // When such a message ends, both done flags become 1.
  EXPECT_EQ(adv::TextDoneFlags[0], 1);
  EXPECT_EQ(adv::TextDoneFlags[1], 1);
}

TEST_F(MessageWindowTest, RevealAtOnceThatEndsWhenRevealedEndsInItsFrame) {
  Show(adv::MessageRevealAtOnce | adv::MessageEndWhenRevealed | adv::MessageRevealing, -2, message_);
  // The reveal time is made as long as possible to show that an at-once reveal does not wait for
  // it.
  window().dwRevealTime = 0xFFFFFFFFu;
  EXPECT_EQ(ScriptPoints(), 1);
  EXPECT_EQ(Frame(16), 1);
  EXPECT_EQ(window().dwFlags, 0u);
  EXPECT_EQ(ScriptPoints(), 0);
  EXPECT_EQ(FirstGlyphAlpha(), 0xFFu);
}

TEST_F(MessageWindowTest, InAutoModeTheClickWaitEndsAfterItsTime) {
  ctx_->autoMode = 1;
  adv::TextLayout.charSpacing = 2;
  Show(adv::MessageNormal | adv::MessageRevealing, 0, message_);
  ASSERT_EQ(Frame(0), 1);
  ASSERT_EQ(window().dwFlags, adv::MessageNormal | adv::MessageClickWait);
  // The wait is the reveal length in character widths (font size plus spacing, 26) times the 20 ms
  // auto-mode wait, plus 500 ms.
  const uint32_t wait = uint32_t(window().nRevealLength / (24 + 2)) * 20 + 500;
  EXPECT_EQ(window().dwRevealTime, wait);
  // One millisecond short of the wait the update still returns 0 and keeps waiting; the next
  // millisecond ends the message.
  EXPECT_EQ(Frame(wait - 1), 0);
  EXPECT_EQ(window().dwFlags, adv::MessageNormal | adv::MessageClickWait);
  EXPECT_EQ(Frame(1), 1);
  EXPECT_EQ(window().dwFlags, 0u);
}

TEST_F(MessageWindowTest, SceneSkipCancelPushesTheOperandsBackInPushOrder) {
  struct CancelCase {
    uint32_t flags;
    int32_t storedTime;                 // the window's display time
    std::optional<int32_t> poppedTime;  // the time the command popped, if any
    std::vector<int32_t> stack;
  };
  // The cancel resumes from a snapshot taken at the command, which carries
  // the pushed operands across the script reset.
  ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
  ctx_->sceneSkip = 1;
  ctx_->sceneSkipWord = 0;
  adv::MessageWindow& w = window();
  // Each cancel resets the script, the window with it: every case sets the
  // message again.
  auto setMessage = [&](int32_t time = 300) {
    w.nText = message_;
    w.nName = name_;
    w.nVoice = 7;
    w.nDisplayTime = time;
  };
  const int32_t text = int32_t(message_), name = int32_t(name_);
  const std::vector<CancelCase> cases = {
      {0x10001, 300, 300, {300, text, name, 7}},      // text
      {0x40001, 0, std::nullopt, {text, name, 7}},    // text_a
      {0x60001, 0, std::nullopt, {text, name, 7}},    // text_wa: no time although it never holds
      {0x40009, -1, -2, {-2, text, name, 7}},         // text_h at once: -2 as popped
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.flags);
    // The cancel resets the script and the window with it, so each case sets the message again.
    setMessage(c.storedTime);
    // The value stack is emptied so each case's pushed operands start at index 0.
    ctx_->valueStackIndex = 0;
    ctx_->sceneSkip = 1;
    w.dwFlags = c.flags;
    // A cancelled skip returns 1, clears sceneSkip and leaves the operands pushed in the order the
    // command takes them.
    EXPECT_EQ(adv::AdvSceneSkipCancel(ctx_, &w, c.poppedTime), 1);
    EXPECT_EQ(ctx_->sceneSkip, 0);
    ASSERT_EQ(ctx_->valueStackIndex, int32_t(c.stack.size()));
    EXPECT_EQ(std::vector<int32_t>(ctx_->valueStack, ctx_->valueStack + c.stack.size()), c.stack);
  }
  // Read text, or a scene skip that skips unread text too, is not cancelled.
  setMessage();
  // Marks the message as read, so the skip goes on and the cancel returns 0.
  adv::AdvReadFlagSet(adv::AdvTextIdOf(ctx_, message_));
  ctx_->sceneSkip = 1;
  EXPECT_EQ(adv::AdvSceneSkipCancel(ctx_, &w, 300), 0);
  w.nText = other_;
  // With sceneSkipWord set, unread text is skipped too, so even the other, unread text is not
  // cancelled and sceneSkip stays 1.
  ctx_->sceneSkipWord = 1;
  EXPECT_EQ(adv::AdvSceneSkipCancel(ctx_, &w, 300), 0);
  EXPECT_EQ(ctx_->sceneSkip, 1);
  ctx_->sceneSkip = 0;
  adv::AdvSaveStateFree(ctx_);
}

// The block is saved, checked and written as a fuzz seed, then loaded into a released window and
// saved again. The second save must match the first byte for byte.
TEST_F(MessageWindowTest, TheSaveBlockRoundTripKeepsEveryByteAndRedrawsNameAndText) {
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::MessageWindow& w = window();
  ASSERT_EQ(adv::AdvTextSetMode(ctx_, &w, 0), 1);
  w.nButtonGroup = 3;
  w.nIconMode = 1;
  Show(adv::MessageNormal | adv::MessageRevealing, 0, message_, name_);
  std::strcpy(w.szVoice, "V0001");
  std::strcpy(w.szPage, "page<br>");
  // The read-colour globals are set before the save and cleared before the load, so matching bytes
  // on the second save show that the block carries them.
  adv::ReadColourFlag = 1;
  adv::ReadColourPair = {0x00102030, 0x00405060};
  const std::vector<uint32_t> name = Pixels(w.pNameObject->hSprite);
  const std::vector<uint32_t> text = Pixels(w.pTextObject->hSprite);
  const int32_t length = w.nRevealLength;

  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvTextWindowSave(&state, &w);
  const std::vector<uint8_t> first(buffer.begin(), buffer.begin() + state.position);
  // The window's block check must pass on exactly these bytes.
  testing_support::ExpectBlockChecksPassExactly(first, {adv::AdvTextWindowCheck});
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "window0", first));

  // The window is released before the load so the load has to rebuild its objects and sprites.
  adv::AdvTextWindowRelease(&w);
  adv::ReadColourFlag = 0;
  adv::ReadColourPair = {};
  adv::SaveState reader = adv::AdvSaveStateOver(buffer.data(), int32_t(first.size()));
  ASSERT_EQ(adv::AdvTextWindowLoad(&reader, ctx_, &w), 1);
  // The load reads exactly the bytes the save wrote.
  EXPECT_EQ(reader.position, int32_t(first.size()));
  // The loaded window has no display flags, but the state keeps that it has a name and a voice.
  EXPECT_EQ(w.dwFlags, 0u);
  EXPECT_EQ(w.dwState, adv::MessageHasName | adv::MessageHasVoice);
  EXPECT_EQ(w.nRevealLength, length);
  // Same pixels as before the save, so the name and text are drawn again from the loaded fields.
  EXPECT_EQ(Pixels(w.pNameObject->hSprite), name) << "the name is drawn again";
  EXPECT_EQ(Pixels(w.pTextObject->hSprite), text) << "the text is drawn again";

  std::vector<uint8_t> again(adv::SaveBufferSize);
  adv::SaveState writer = adv::AdvSaveStateOver(again.data(), 0);
  adv::AdvTextWindowSave(&writer, &w);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + writer.position), first);
  adv::ReadColourFlag = 0;
}

// A snapshot taken without the window (after text_uninit) holds it as one
// zero word; its load leaves a window that owns no button group, so a menu in
// group 0 is still shown after the load.
TEST_F(MessageWindowTest, AWindowLoadedFromASaveWithoutItOwnsNoButtonGroup) {
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::MessageWindow& w = window();
  w.nButtonGroup = 3;
  adv::AdvTextWindowRelease(&w);
  // A released window reports no button group (-1), whatever nButtonGroup held.
  EXPECT_EQ(adv::AdvTextWindowButtonGroup(&w), -1);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvTextWindowSave(&state, &w);
  // A released window saves as a single zero word of four bytes.
  ASSERT_EQ(state.position, 4);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), std::vector<uint8_t>(4, 0));

  // The zero here would be a valid group; the load must still leave the window owning none.
  w.nButtonGroup = 0;  // a window zero-filled before the load
  adv::SaveState reader = adv::AdvSaveStateOver(buffer.data(), 4);
  ASSERT_EQ(adv::AdvTextWindowLoad(&reader, ctx_, &w), 1);
  EXPECT_EQ(w.bWindowInit, 0);
  EXPECT_EQ(adv::AdvTextWindowButtonGroup(&w), -1);
}

TEST_F(MessageWindowTest, ABlockOutOfRangeIsRefusedAndTheWindowStaysReleased) {
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvTextWindowSave(&state, &window());
  // Offsets 4 and 8 hold the text and icon modes and 12 on the font size; width and height follow
  // the x and y words at 28 and 32. An offset of 0 instead marks the case that cuts the block 10
  // bytes short.
  const int32_t length = state.position;
  // Geometry starts after three words: font size, ruby size, x, y, width, height.
  struct BadCase {
    const char* name;
    size_t offset;
    int32_t value;
  };
  const std::vector<BadCase> cases = {
      {"text mode", 4, 3},      {"icon mode", 8, 2},        {"font size", 12, 0},
      {"ruby size", 16, -1},    {"text width", 28, 100000}, {"text height", 32, 0},
      {"cut short", 0, 0},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case corrupts a fresh copy of the good block.
    std::vector<uint8_t> block(buffer.begin(), buffer.begin() + length);
    int32_t size = length;
    if (c.offset == 0)
      size = length - 10;
    else
      std::memcpy(block.data() + c.offset, &c.value, sizeof(c.value));
    adv::SaveState check = adv::AdvSaveStateOver(block.data(), size);
    // The check refuses the block without loading it.
    EXPECT_EQ(adv::AdvTextWindowCheck(&check), 0);
    adv::SaveState reader = adv::AdvSaveStateOver(block.data(), size);
    EXPECT_EQ(adv::AdvTextWindowLoad(&reader, ctx_, &window()), 0);
    // A refused load leaves the window released, though SetUp had set it up.
    EXPECT_EQ(window().bWindowInit, 0);
    EXPECT_EQ(window().pTextObject, nullptr);
  }
}

TEST_F(MessageWindowTest, SavedTextsAreTerminatedWithinTheirFields) {
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::MessageWindow& w = window();
  // Every text field is filled to its end with no terminator.
  std::memset(w.szName, 'A', sizeof(w.szName));
  std::memset(w.szText, 'B', sizeof(w.szText));
  std::memset(w.szVoice, 'C', sizeof(w.szVoice));
  std::memset(w.szPage, 'D', sizeof(w.szPage));
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvTextWindowSave(&state, &w);
  adv::SaveState reader = adv::AdvSaveStateOver(buffer.data(), state.position);
  ASSERT_EQ(adv::AdvTextWindowLoad(&reader, ctx_, &w), 1);
  // After the round trip each field ends one byte before its size.
  EXPECT_EQ(strnlen(w.szName, sizeof(w.szName)), sizeof(w.szName) - 1);
  EXPECT_EQ(strnlen(w.szText, sizeof(w.szText)), sizeof(w.szText) - 1);
  EXPECT_EQ(strnlen(w.szVoice, sizeof(w.szVoice)), sizeof(w.szVoice) - 1);
  EXPECT_EQ(strnlen(w.szPage, sizeof(w.szPage)), sizeof(w.szPage) - 1);
}

TEST_F(MessageWindowTest, AppendedTextAndThePageStopAtTheirBuffersEnd) {
  adv::MessageWindow& w = window();
  // Text mode 1 is the mode in which text is appended and a page is kept; see AdvTextAppend and
  // AdvVnLineFeed below.
  ASSERT_EQ(adv::AdvTextSetMode(ctx_, &w, 1), 1);
  Show(adv::MessageNormal | adv::MessageRevealing, 0, message_, name_, false);
  // Nearly full: the appended text and the page's additions are cut.
  std::memset(w.szText, 'x', sizeof(w.szText) - 4);
  w.szText[sizeof(w.szText) - 4] = '\0';
  std::strcpy(w.szVoice, "VOICE");
  adv::AdvTextAppend(ctx_, &w, other_);
  // size - 4 plus one two-byte character gives size - 2; a character that would not fit whole is
  // dropped.
  EXPECT_EQ(strnlen(w.szText, sizeof(w.szText)), sizeof(w.szText) - 2) << "whole characters only";
  // The voice field must stay intact after the append reaches the text's end.
  EXPECT_EQ(std::string(w.szVoice), "VOICE") << "nothing written past the text";
  std::memset(w.szPage, 'y', sizeof(w.szPage) - 2);
  w.szPage[sizeof(w.szPage) - 2] = '\0';
  // A huge page height keeps the line feed from treating the page as full, so only the buffer
  // limits it.
  w.rcPage[3] = 1 << 20;  // the page is not full by height
  adv::AdvVnLineFeed(&w);
  EXPECT_EQ(strnlen(w.szPage, sizeof(w.szPage)), sizeof(w.szPage) - 1);
}

TEST_F(MessageWindowTest, TimesThatDivideByTheFontSizeTakeZeroForAZeroSize) {
  adv::MessageWindow& w = window();
  data_->settings.textSpeed = 30;
  w.nRevealLength = 500;
  // A font size of zero would divide the reveal length by zero.
  w.nFontSize = 0;
  // With no divisor the reveal time comes out 0 rather than failing.
  adv::AdvTextSetWaitTime(&w, 0);
  EXPECT_EQ(w.dwRevealTime, 0u);
  adv::TextLayout.charSpacing = 0;
  adv::AdvTextWaitStart(&w);
  // WaitStart also gives 500 here, with the length term taken as 0.
  EXPECT_EQ(w.dwRevealTime, 500u);
  // The font size is put back to the 24 used in SetUp before TearDown.
  w.nFontSize = 24;
}

}  // namespace
