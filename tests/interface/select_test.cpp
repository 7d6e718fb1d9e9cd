// Choices driven by assembled scripts with the frame input injected: the
// menu select builds from its items, the hover and the take by mouse and
// keyboard, btn_mode 1, the on, off and decide labels, malformed blocks, the
// skips that end at the menu and the choices' save block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TEV.h"
#include "interface/select.h"
#include "media/image/image_fixtures.h"
#include "script/command_group_table.h"
#include "script/save_points.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "shell/system_files.h"
#include "support/capture.h"
#include "support/frame_input.h"
#include "sys/text_codec.h"
#include "text/message_window.h"
#include "text/text_fixture.h"

namespace {

using testing_support::FrameInput;

// Choice i's background is a 40 x 20 image at (10, 10 + 30 i).
constexpr int32_t ChoiceX = 10, ChoiceY = 10, ChoiceStep = 30;
// Normal is passed to select_init as the resting colour and Hover as the colour a pointed-at
// choice takes. A choice that cannot be taken keeps Normal's RGB with its alpha set to 0x7F.
constexpr uint32_t Normal = 0xFF406080, Hover = 0xFF00FF00;

// Builds a GE image of one repeated pixel, storing each pixel's four bytes low byte first. For
// example, 40 x 20 pixels of 0xFFFFFFFF give 800 pixels, or 3200 bytes of 0xFF.
fixtures::Bytes GeImage(uint32_t width, uint32_t height, uint32_t pixel) {
  fixtures::Bytes raw;
  for (uint32_t i = 0; i < width * height; ++i)
    for (int shift = 0; shift < 32; shift += 8) raw.push_back(static_cast<uint8_t>(pixel >> shift));
  return fixtures::MakeGe(width, height, 0, raw);
}

// An item line: row, flags, y, x, label, text.
std::string Item(int i, uint32_t flags, const std::string& label, const std::string& text) {
  // The row is always 0 and the label goes in unquoted, so the script treats it as a jump target.
  // Item i sits at y = 10 + 30 i, so item 2 is at y 70.
  return "    select_item(0, " + std::to_string(flags) + ", " + std::to_string(ChoiceY + ChoiceStep * i) + ", " +
         std::to_string(ChoiceX) + ", " + label + ", \"" + text + "\")\n";
}

class SelectTest : public text_testing::TextTest {
 protected:
  // The command group table and CHOICE.pgd, a white 40 x 20 background, must exist before any
  // script runs. The save state must be set up so that select can take its snapshot.
  void SetUp() override {
    TextTest::SetUp();
    adv::AdvCommandGroupTableInit();
    WriteFile(root_ / "data" / "CHOICE.pgd", GeImage(40, 20, 0xFFFFFFFF));
    ctx_->selectState = adv::SelectState{};
    ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
  }
  // Resources are released before the base teardown runs. The two bitmaps are set to null once
  // freed.
  void TearDown() override {
    adv::AdvSaveStateFree(ctx_);
    adv::AdvSelectRelease(&ctx_->selectState);
    adv::AdvTextWindowRelease(&ctx_->messageWindow);
    TevMemoryFree(data_->accessBitmap);
    TevMemoryFree(data_->readFlagBitmap);
    data_->accessBitmap = nullptr;
    data_->readFlagBitmap = nullptr;
    testing_support::ClearFrameInput();
    TextTest::TearDown();
  }

  // Builds a menu of the items; each choice label stores its number in r10
  // and ends. r11 counts on-label calls, r12 records the order of on (1) and
  // off (2) calls as decimal digits, r13 counts decide calls.
  void Menu(const std::string& items, const std::string& prelude = "") {
    // Each choice label ends the script right after writing its number to r10. The on label does
    // r12 = r12 * 10 + 1 and off does r12 * 10 + 2, so on, off, on reads 1, 12, 121. on and off
    // return with ret, so the menu keeps waiting.
    Load(".start main\nmain:\n" + prelude +
         "    select_init(0, " + std::to_string(Hover) + ", " + std::to_string(Normal) + ", file(\"CHOICE\"))\n"
         "    select(1)\n" + items +
         "    end_select()\n"
         "    end\n"
         "c0:\n    mov r10, 100\n    end\n"
         "c1:\n    mov r10, 101\n    end\n"
         "c2:\n    mov r10, 102\n    end\n"
         "c5:\n    mov r10, 105\n    end\n"
         "on:\n    add r11, 1\n    mul r12, 10\n    add r12, 1\n    ret\n"
         "off:\n    mul r12, 10\n    add r12, 2\n    ret\n"
         "decide:\n    add r13, 1\n    ret\n");
    // This runs after Load and before the first Run, so the system bitmaps are there when the
    // script starts.
    adv::AdvSystemBitmapsEnsure(data_.get());
    Run();
  }

  // One frame of input: the mouse at (x, y), the keys given, then the
  // script runs up to its next yield.
  void Frame(int32_t x, int32_t y, uint32_t push = 0, uint32_t pull = 0) {
    // Pushed and released keys apply only to this frame's input. The mouse position is written
    // straight into the system input state, then the script runs to its next yield.
    FrameInput input;
    input.keyPush = push;
    input.keyPull = pull;
    testing_support::SetFrameInput(input);
    tev::g_system->input.mouseX = x;
    tev::g_system->input.mouseY = y;
    Run();
  }
  void Over(int i, uint32_t push = 0, uint32_t pull = 0) {
    // Points 5 pixels into choice i's background, so Over(1) puts the mouse at (15, 45).
    Frame(ChoiceX + 5, ChoiceY + ChoiceStep * i + 5, push, pull);
  }
  // (200, 200) lies outside every choice, because the backgrounds span x 10 to 49.
  void Away() { Frame(200, 200); }

  adv::SelectState& State() { return ctx_->selectState; }
  uint32_t ColourOf(SpriteRecord* sprite) {
    SpriteInfo info{};
    TevSpriteGetInfo(sprite, &info);
    return info.color;
  }
};

// Flags 3 shows an item and flags 0 hides it. A hidden item is given no sprite, and the shown
// items are packed into slots 0 and 1. nKeyIndex starts at -1 because no key has chosen anything
// yet.
TEST_F(SelectTest, TheMenuHoldsItsShownItemsAndWaitsAtEndSelect) {
  Menu(Item(0, 3, "c0", "AA") + Item(1, 0, "c1", "BB") + Item(2, 3, "c2", "CC"));
  adv::SelectState& state = State();
  EXPECT_EQ(state.bActive, 1);
  EXPECT_EQ(state.nCount, 2) << "an item with flags 0 takes a place but shows nothing";
  EXPECT_EQ(state.nKeyIndex, -1);
  EXPECT_STREQ(state.szText[0], "AA");
  EXPECT_STREQ(state.szText[1], "CC") << "the shown items are numbered without gaps";
  EXPECT_NE(state.hBack[1], nullptr);
  EXPECT_EQ(state.hBack[2], nullptr);
  EXPECT_EQ(state.dwColor, Normal);
  for (int frame = 0; frame < 3; ++frame) Away();
  EXPECT_EQ(Reg(10), 0) << "the menu waits";
  EXPECT_EQ(state.bActive, 1);
}

// Over(1) sets dwEvent's low word to 2, one more than the hovered slot. A click adds
// SelectEventTaken and releases the sprites, and the next Run jumps to c1.
TEST_F(SelectTest, HoverColoursTheChoiceAndAClickTakesIt) {
  Menu(Item(0, 3, "c0", "AA") + Item(1, 3, "c1", "BB"));
  Over(1);
  adv::SelectState& state = State();
  EXPECT_EQ(ColourOf(state.hBack[1]), Hover);
  EXPECT_EQ(ColourOf(state.hBack[0]), Normal);
  EXPECT_EQ(state.dwEvent & 0xFFFF, 2u);
  Over(1, TEV_KEY_MOUSE_PRIMARY);
  EXPECT_EQ(state.hBack[1], nullptr) << "the sprites are released";
  EXPECT_EQ(state.dwEvent & 0xFFFF, 2u | adv::SelectEventTaken);
  Run();
  EXPECT_EQ(Reg(10), 101) << "the script jumped to the choice's label";
}

// Flags 1 shows a choice but blocks it: its background alpha becomes 0x7F and its text is drawn as
// 0x7FFFFFFF. Two clicks on it leave dwEvent at 0 and its colour unchanged.
TEST_F(SelectTest, AChoiceThatCannotBeTakenIsHalfTransparentAndNeverHovered) {
  Menu(Item(0, 1, "c0", "AA") + Item(1, 3, "c1", "BB"));
  adv::SelectState& state = State();
  EXPECT_EQ(ColourOf(state.hBack[0]), (Normal & 0x00FFFFFF) | 0x7F000000u);
  EXPECT_EQ(ColourOf(state.hText[0]), 0x7FFFFFFFu);
  Over(0, TEV_KEY_MOUSE_PRIMARY);
  Over(0, TEV_KEY_MOUSE_PRIMARY);
  EXPECT_EQ(state.dwEvent, 0u);
  EXPECT_EQ(ColourOf(state.hBack[0]), (Normal & 0x00FFFFFF) | 0x7F000000u);
  EXPECT_EQ(Reg(10), 0);
}

// The six labels are c0, c1, c2, c0, c1, c5, so only slot 5 leads to c5. Each Run after an Over
// executes the on or off label and comes back to end_select.
TEST_F(SelectTest, MovingBetweenChoicesRunsTheOffLabelBeforeTheOnLabel) {
  std::string items;
  for (int i = 0; i < 6; ++i) items += Item(i, 3, i == 5 ? "c5" : "c" + std::to_string(i % 3), "T");
  Menu(items, "    select_set_process(decide, off, on)\n");
  Over(2);
  Run();  // the on label, then end_select again
  EXPECT_EQ(Reg(12), 1);
  Over(5);
  Run();
  EXPECT_EQ(Reg(12), 121) << "on for 2, then off for 2 before on for 5";
  EXPECT_EQ(Reg(11), 2);
  Over(5, TEV_KEY_MOUSE_PRIMARY);
  Run();
  EXPECT_EQ(Reg(13), 1) << "the decide label ran";
  EXPECT_EQ(Reg(10), 105) << "and returned to the choice's label";
}

// In button mode 1 a push alone changes nothing. The release given as the pull argument is what
// takes the choice.
TEST_F(SelectTest, WithButtonModeOneTheReleaseTakesTheChoice) {
  Menu(Item(0, 3, "c0", "AA") + Item(1, 3, "c1", "BB"));
  ctx_->buttonSystem.nMode = 1;
  Over(0, TEV_KEY_MOUSE_PRIMARY);
  EXPECT_EQ(Reg(10), 0);
  EXPECT_NE(State().hBack[0], nullptr) << "a push does not take it";
  Over(0, 0, TEV_KEY_MOUSE_PRIMARY);
  Run();
  EXPECT_EQ(Reg(10), 100);
}

// Down from -1 moves to slot 0, then to slot 1. The mouse is moved to the centre of slot 1's
// background, (10 + 20, 40 + 10) = (30, 50). Up stops at slot 0.
TEST_F(SelectTest, DownTwiceFromNoneSelectsTheSecondChoiceAndMovesTheCursor) {
  Menu(Item(0, 3, "c0", "AA") + Item(1, 3, "c1", "BB") + Item(2, 3, "c2", "CC"));
  Away();
  Frame(200, 200, TEV_KEY_DOWN);
  EXPECT_EQ(State().nKeyIndex, 0);
  Frame(200, 200, TEV_KEY_DOWN);
  EXPECT_EQ(State().nKeyIndex, 1);
  EXPECT_EQ(TevInputGetMouseX(), ChoiceX + 20);
  EXPECT_EQ(TevInputGetMouseY(), ChoiceY + ChoiceStep + 10);
  EXPECT_EQ(Reg(10), 0) << "only a click takes it";
  Frame(200, 200, TEV_KEY_UP);
  Frame(200, 200, TEV_KEY_UP);
  EXPECT_EQ(State().nKeyIndex, 0) << "not below the first";
}

TEST_F(SelectTest, MalformedBlocksEndWithoutAMenuAndLogInTheGamesCodePage) {
  struct Case {
    const char* name;
    std::string items;
    const char* log;     // as written here; the log holds its code page 932 bytes
    bool alone = false;  // the items run without select
  };
  std::string many;
  // Seventeen items are meant to exceed the number a menu holds, which brings up the "too many"
  // message.
  for (int i = 0; i < 17; ++i) many += Item(0, 0, "c0", "T");
  const Case cases[] = {
      {"other command", Item(0, 3, "c0", "AA") + "    text_reveal_all()\n", "select命令の形式に誤りがあります。"},
      {"too many", many, "select命令が多すぎます。"},
      {"no text", Item(0, 3, "c0", ""), "select CreateText 失敗[]"},
      {"nothing shown", Item(0, 0, "c0", "AA"), "意味のないend_select命令が呼び出されました。"},
      {"item alone", Item(0, 3, "main", "AA"), "意味のないselect命令が呼び出されました。", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::DebugOutputCapture capture;
    // Each case starts from a released menu, so a count left from the case before cannot hide a
    // failure.
    adv::AdvSelectRelease(&ctx_->selectState);
    if (c.alone) {
      Load(".start main\nmain:\n" + c.items + "    end\n");
      Run();
    } else {
      Menu(c.items);
    }
    EXPECT_EQ(State().nCount, 0);
    // The message is compared as code page 932 bytes, because the captured debug output is in
    // those bytes.
    EXPECT_NE(capture.text().find(sys::cp932(c.log)), std::string::npos) << capture.text();
  }
}

TEST_F(SelectTest, AnItemLoopThatRunsOffTheCodeIsMalformed) {
  // select with one item and no end_select: the loop meets the end of the code.
  Load(".start main\nmain:\n    select_init(0, 0, 0, file(\"CHOICE\"))\n    select(0)\n" + Item(0, 3, "main", "AA"));
  adv::AdvSystemBitmapsEnsure(data_.get());
  Run();
  EXPECT_EQ(State().nCount, 0);
  EXPECT_EQ(lastResult_, 0);
}

TEST_F(SelectTest, ASkipThatReachesTheMenuEndsAndTheGameResumesAtTheMenu) {
  // Kind 0 sets the scene skip and kind 1 the history skip. Reaching the menu clears the flag and
  // builds no menu. The following Run builds the menu again from the snapshot.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    adv::AdvSelectRelease(&ctx_->selectState);
    ctx_->sceneSkip = kind == 0;
    ctx_->historySkip = kind == 1;
    Menu(Item(0, 3, "c0", "AA") + Item(1, 3, "c1", "BB"));
    EXPECT_EQ(ctx_->sceneSkip, 0);
    EXPECT_EQ(ctx_->historySkip, 0);
    EXPECT_EQ(State().bActive, 0) << "no menu during the skip";
    Run();
    EXPECT_EQ(State().bActive, 1) << "the menu is built anew from the snapshot";
    EXPECT_EQ(State().nCount, 2);
    Over(1, TEV_KEY_MOUSE_PRIMARY);
    Run();
    EXPECT_EQ(Reg(10), 101);
  }
}

TEST_F(SelectTest, ASnapshotTakenWhileTheMenuWaitsLoadsBackIntoTheMenu) {
  Menu(Item(0, 3, "c0", "AA") + Item(1, 3, "c1", "BB"));
  ASSERT_EQ(State().nCount, 2);
  Over(0);
  // Loading the snapshot that select took resumes at select itself.
  adv::AdvLoadResume();
  EXPECT_EQ(State().nCount, 0) << "the reset released the menu";
  Run();
  EXPECT_EQ(State().bActive, 1);
  EXPECT_EQ(State().nCount, 2);
  EXPECT_EQ(State().dwColor, Normal) << "select_init's colours came back with the snapshot";
  Over(0, TEV_KEY_MOUSE_PRIMARY);
  Run();
  EXPECT_EQ(Reg(10), 100);
}

TEST_F(SelectTest, TheSaveBlockKeepsColoursAndLabels) {
  adv::SelectState state{};
  state.nImage = 7;
  state.dwColor = 0xFF010203;
  state.dwOnColor = 0xFF040506;
  state.dwColor3 = 0xFF070809;
  state.nOnLabel = 0x10;
  state.nOffLabel = 0x20;
  state.nDecideLabel = 0x30;
  state.nCount = 3;
  std::vector<uint8_t> buffer(64);
  // The second argument is the number of bytes the reader may use. Writing starts from 0, and the
  // reads below are given 28 and 27.
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvSelectStateWrite(&save, &state);
  // The block is 28 bytes long. nCount is not part of it, so the read gives back 0 rather than 3.
  ASSERT_EQ(save.position, 28);
  adv::SaveState load = adv::AdvSaveStateOver(buffer.data(), 28);
  adv::SelectState back{};
  ASSERT_EQ(adv::AdvSelectStateRead(&load, &back), 1);
  EXPECT_EQ(back.nImage, 7u);
  EXPECT_EQ(back.dwColor3, 0xFF070809u);
  EXPECT_EQ(back.nOnLabel, 0x10u);
  EXPECT_EQ(back.nOffLabel, 0x20u);
  EXPECT_EQ(back.nDecideLabel, 0x30u);
  EXPECT_EQ(back.nCount, 0) << "the menu itself is not saved";
  // With one byte fewer than the block needs, the read fails and returns 0.
  adv::SaveState cut = adv::AdvSaveStateOver(buffer.data(), 27);
  EXPECT_EQ(adv::AdvSelectStateRead(&cut, &back), 0);
}

}  // namespace
