// The per-frame button update on assembled scripts: click, mouse-on and
// mouse-off jumps with their dead times, disabled buttons, locks, skipping,
// the update's result while a click sound plays, and the save block.
#include <gtest/gtest.h>

#include "interface/button_fixture.h"
#include "script/save_buffer.h"
#include "sys/audio_device.h"
#include "text/message_window.h"

namespace {

using button_testing::ButtonTest;
using button_testing::Events;
using button_testing::WithIdle;

// Events the label code records (every one is named, though no case checks ClickB).
[[maybe_unused]] constexpr int32_t ClickA = 1, OnA = 2, OffA = 3, ClickB = 11, OnB = 12, OffB = 13;

// Two buttons of group 0, 10 x 10 cells of a 10 x 30 image (three rows):
// A (button 0) at (0, 0), B (button 1) at (20, 0). A's click label is
// replaced by 0 with noClickA.
std::string TwoButtons(const std::string& extraSetup = "", bool noClickA = false) {
  const std::string clickA = noClickA ? "0" : "click_a";
  return WithIdle("    btn_init(empty, empty, 0)\n"
                  "    btn_set(1, off_a, on_a, " + clickA + ", file(\"BTNA\"), 0, 0)\n"
                  "    btn_set_rect(10, 10, 10, 10, 0, 0)\n"
                  "    btn_set(1, off_b, on_b, click_b, file(\"BTNB\"), 1, 0)\n"
                  "    btn_set_rect(10, 10, 10, 10, 1, 0)\n" +
                      extraSetup + "    run_no_wait()\n",
                  "click_a:\n    wait_clear(1)\n    ret\n"
                  "on_a:\n    wait_clear(2)\n    ret\n"
                  "off_a:\n    wait_clear(3)\n    ret\n"
                  "click_b:\n    wait_clear(11)\n    ret\n"
                  "on_b:\n    wait_clear(12)\n    ret\n"
                  "off_b:\n    wait_clear(13)\n    ret\n");
}

class ButtonGroupTest : public ButtonTest {
 protected:
  void StartButtons(const std::string& source) {
    WriteGe("btna.pgd", 10, 30, 0xFFFF0000u, 0, 0);
    WriteGe("btnb.pgd", 10, 30, 0xFF00FF00u, 20, 0);
    Load(source);
    ctx_->buttonSystem.dwInvalidTime = 0;  // no dead time left from a case before
    Step();  // the set-up runs and the run shows the buttons
    Step();
    ASSERT_NE(ButtonSprite(0, 0), nullptr);
    ASSERT_EQ(TevSpriteViewIs(ButtonSprite(0, 0)), 1);
  }
  int32_t Update() { return adv::AdvButtonUpdate(&ctx_->buttonSystem); }
};

TEST_F(ButtonGroupTest, HoverClickAndLeaveMakeTheirJumps) {
  StartButtons(TwoButtons());
  Mouse(5, 5);
  EXPECT_EQ(Step(), (Events{OnA}));
  EXPECT_EQ(Row(0, 0), 1);
  EXPECT_EQ(Group(0).nLastOn, 0);
  Idle(100);
  EXPECT_EQ(Step(Push()), Events{});  // the press: the click is in progress
  EXPECT_EQ(Row(0, 0), 2);
  // The click jump, then the mouse-off of the hovered button, which runs first.
  EXPECT_EQ(Step(), (Events{OffA, ClickA}));
  EXPECT_EQ(Group(0).nLastPush, 0);
  EXPECT_EQ(Group(0).nLastOff, 0);
  EXPECT_EQ(Group(0).pHover, nullptr);
}

// One edge case of the update: a script, whether the game skips, and frames
// of mouse and push with the events each frame's jumps record.
struct UpdateCase {
  const char* name;
  std::string source;
  bool skipping;
  struct Frame {
    int32_t x, y;
    bool push;
    Events events;
  };
  std::vector<Frame> frames;
};

std::vector<UpdateCase> UpdateCases() {
  using F = UpdateCase::Frame;
  const F onA = {5, 5, false, {OnA}};
  const F stayA = {5, 5, false, {}};
  return {
      // Moving straight from A to B: only A's mouse-off that frame, and no
      // dead time, so B's mouse-on follows on the next frame.
      {"BetweenButtons", TwoButtons(), false, {onA, stayA, stayA, stayA, {25, 5, false, {OffA}}, {25, 5, false, {OnB}}}},
      // Leaving to nothing: the mouse-off, then a 50 ms dead time.
      {"Leave", TwoButtons(), false, {onA, stayA, stayA, stayA, {15, 5, false, {OffA}}, stayA, stayA, stayA, onA}},
      // Without a click label a click is no click: no jump, no mouse-off.
      {"NoClickLabel", TwoButtons("", true), false, {onA, stayA, stayA, stayA, {5, 5, true, {}}, stayA, stayA}},
      // While skipping no dead time starts: hover, press and click follow
      // frame after frame.
      {"Skipping", TwoButtons(), true, {onA, {5, 5, true, {}}, {5, 5, false, {OffA, ClickA}}, onA}},
      // The same without skipping waits out each dead time.
      {"NotSkipping", TwoButtons(), false, {onA, {5, 5, true, {}}, stayA}},
  };
}

class ButtonUpdateCaseTest : public ButtonGroupTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(ButtonUpdateCaseTest, JumpsFrameByFrame) {
  const UpdateCase& c = GetParam();
  StartButtons(c.source);
  ctx_->skipMode = c.skipping ? 1 : 0;
  int frame = 0;
  for (const UpdateCase::Frame& f : c.frames) {
    Mouse(f.x, f.y);
    EXPECT_EQ(Step(f.push ? Push() : Keys{}), f.events) << "frame " << frame;
    ++frame;
  }
  ctx_->skipMode = 0;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ButtonUpdateCaseTest, testing::ValuesIn(UpdateCases()),
                         [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// An ending releases the message window with text_uninit and the title menu
// is then built in group 0: the window owns no button group any more, so the
// run shows the menu and it takes clicks.
TEST_F(ButtonGroupTest, AMenuInGroupZeroAfterTextUninitIsShownAndClicked) {
  std::string source = TwoButtons();
  const std::string start = "main:\n";
  ASSERT_EQ(source.rfind(start, 0), 0u);
  source.insert(start.size(),
                "    text_init(0, 0, 0, 32, 64, 0, 0, 16)\n"
                "    text_uninit()\n");
  StartButtons(source);
  EXPECT_EQ(adv::AdvTextWindowButtonGroup(&ctx_->messageWindow), -1);
  const layer_testing::Pixels picture = Draw();
  EXPECT_EQ(At(picture, 5, 5), layer_testing::OnBlack(0xFFFF0000u)) << "button A is drawn";
  EXPECT_EQ(At(picture, 25, 5), layer_testing::OnBlack(0xFF00FF00u)) << "button B is drawn";

  Mouse(5, 5);
  EXPECT_EQ(Step(), (Events{OnA}));
  Idle(100);
  EXPECT_EQ(Step(Push()), Events{});
  EXPECT_EQ(Step(), (Events{OffA, ClickA}));
}

TEST_F(ButtonGroupTest, ClickWithoutLabelStillReportsTheClick) {
  StartButtons(TwoButtons("", true));
  Mouse(5, 5);
  Step();
  Idle(100);
  const uint32_t pc = ctx_->code.pc;
  SetInput(Push());
  EXPECT_EQ(Update(), 1);  // the press
  SetInput({});
  EXPECT_EQ(Update(), 1);  // the completed click, without a jump
  EXPECT_EQ(ctx_->code.pc, pc);
  EXPECT_NE(Group(0).pHover, nullptr);
}

TEST_F(ButtonGroupTest, ClickOnADisabledButtonMakesOnlyTheMouseOff) {
  StartButtons(TwoButtons("    btn_enable(0, 0, 0)\n"));
  Mouse(25, 5);
  EXPECT_EQ(Step(), (Events{OnB}));
  Idle(100);
  // The engine takes the disabled A as clicked.
  TevButtonSetReaction(Group(0).hButtonSet, ButtonSprite(0, 0));
  EXPECT_EQ(Step(), Events{});
  EXPECT_EQ(Step(), (Events{OffB}));
  EXPECT_EQ(Group(0).nLastOff, 1);
}

TEST_F(ButtonGroupTest, DisabledButtonDoesNotReact) {
  StartButtons(TwoButtons("    btn_enable(0, 0, 0)\n"));
  Mouse(5, 5);
  EXPECT_EQ(Step(), Events{});
  EXPECT_EQ(Step(Push()), Events{});
  EXPECT_EQ(Idle(300), Events{});
}

TEST_F(ButtonGroupTest, LocksEndAfterTheirTimeOrAtUnlock) {
  struct Case {
    int32_t time;
    uint32_t waitMs;
    bool reacts;
  };
  for (const Case& c : {Case{500, 480, false}, Case{500, 500, true}, Case{0, 5000, false}}) {
    SCOPED_TRACE(testing::Message() << c.time << " " << c.waitMs);
    StartButtons(TwoButtons("    btn_lock(" + std::to_string(c.time) + ", 0)\n"));
    EXPECT_EQ(Group(0).bLock, 1);
    const uint32_t locked = c.time ? Group(0).dwLockStart : TevtimeGetTime();
    Mouse(5, 5);
    // Frames until the wait has passed since the lock.
    Events seen;
    while (TevtimeGetTime() - locked < c.waitMs) {
      const Events events = Step(Keys{}, std::min<uint32_t>(16, c.waitMs - (TevtimeGetTime() - locked)));
      seen.insert(seen.end(), events.begin(), events.end());
    }
    EXPECT_EQ(seen, Events{});
    // The frame on which the lock ends (the last above) does nothing else;
    // the next reacts.
    EXPECT_EQ(Step(Keys{}, 0), c.reacts ? Events{OnA} : Events{});
    if (c.time == 0) {
      EXPECT_EQ(Call(adv::Command::btn_unlock, {0}), 1);
      EXPECT_EQ(Step(), (Events{OnA}));
    }
    adv::AdvButtonReleaseAll(&ctx_->buttonSystem);
    adv::AdvRunExecute(ctx_);
  }
}

TEST_F(ButtonGroupTest, UpdateReportsEveryFrameWhileTheClickSoundPlays) {
  StartSound();
  StartButtons(TwoButtons());
  // A click sound of half a second on the virtual device.
  std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               1,   0,   1,   0,   0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                               'd', 'a', 't', 'a'};
  const uint32_t bytes = 22050;
  for (int shift = 0; shift < 32; shift += 8) wave.push_back(uint8_t(bytes >> shift));
  for (uint32_t i = 0; i < bytes; ++i) wave.push_back(uint8_t(i * 7));
  const uint32_t riff = static_cast<uint32_t>(wave.size() - 8);
  for (int i = 0; i < 4; ++i) wave[4 + i] = uint8_t(riff >> (8 * i));
  WriteFile(root_ / "data" / "click.wav", wave);
  const SoundChannelHandle click = TevSoundLoad("click.wav", 5, nullptr);
  ASSERT_NE(click, 0u);
  // The group's set gets the click sound; its buttons go over to it.
  ButtonSet* set = TevButtonCreateEx(0, click);
  TevButtonEntry(set, ButtonSprite(0, 0));
  TevButtonEntry(set, ButtonSprite(0, 1));
  TevButtonRelease(Group(0).hButtonSet);
  Group(0).hButtonSet = set;

  Mouse(5, 5);
  Step();
  Idle(100);
  SetInput(Push());
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(TevInputGetKeyPush(), 0u);  // the engine input was cleared
  for (int frame = 0; frame < 5; ++frame) {
    SetInput(Push());
    EXPECT_EQ(Update(), 1) << frame;
    EXPECT_EQ(TevInputGetKeyPush(), 0u);
  }
  EXPECT_EQ(s_events, Events{});
  // The sound plays out (bounded far beyond its length); then the click.
  for (int i = 0; i < 200 && TevSoundPlayIs(click); ++i) {
    ASSERT_TRUE(sys::audioVirtualStep(4410));
    sys::audioVirtualTakeMixed();
    ASSERT_TRUE(tev::SoundWaitPasses(1, 10000));
  }
  ASSERT_EQ(TevSoundPlayIs(click), 0);
  SetInput({});
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(Group(0).nLastPush, 0);
}

TEST_F(ButtonGroupTest, SaveKeepsTheUnhoveredLookAndOnlyGroupsZeroToThree) {
  WriteGe("btnc.pgd", 10, 30, 0xFF0000FFu, 40, 0);
  StartButtons(TwoButtons(
      "    btn_init(empty, empty, 5)\n"
      "    btn_set(1, 0, 0, 0, file(\"BTNC\"), 7, 5)\n"
      "    btn_set_child(3, 2, 7, 6, 5)\n"
      "    btn_set_tips(42, 1, 0)\n"));
  ASSERT_NE(ButtonSprite(5, 7), nullptr);
  ASSERT_NE(adv::AdvButtonChildLinkAt(5 * 128 + 7)->pChild, nullptr);
  // Hovering A: its look changes after the mouse-on jump.
  Mouse(5, 5);
  EXPECT_EQ(Step(), (Events{OnA}));
  TevSpriteSetColor(ButtonSprite(0, 0), 0x80FFFFFFu);
  const SpriteInfo before = Group(0).hoverInfo;
  EXPECT_EQ(before.color, 0xFFFFFFFFu);

  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState& state = ctx_->saveState;
  state.stateBuffer = buffer.data();
  state.position = 0;
  adv::AdvButtonStateWrite(&state, &ctx_->buttonSystem);
  const int32_t written = state.position;

  // A load resets the script first (everything released), then restores.
  adv::AdvScriptReset(ctx_);
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(adv::AdvButtonChildLinkAt(5 * 128 + 7)->pChild, nullptr);
  state.position = 0;
  state.loadedLength = written;
  EXPECT_EQ(adv::AdvButtonStateRead(&state, ctx_, &ctx_->buttonSystem), 1);
  state.stateBuffer = nullptr;

  EXPECT_EQ(Group(0).bInit, 1);
  EXPECT_EQ(Group(0).pHover, nullptr);
  ASSERT_NE(ButtonSprite(0, 0), nullptr);
  SpriteInfo after{};
  TevSpriteGetInfo(ButtonSprite(0, 0), &after);
  EXPECT_EQ(after.color, 0xFFFFFFFFu);
  EXPECT_EQ(Group(0).entries[1].nTips, 42);
  EXPECT_EQ(Group(5).bInit, 0);
  EXPECT_EQ(ButtonSprite(5, 7), nullptr);
  EXPECT_EQ(adv::AdvButtonChildLinkAt(5 * 128 + 7)->pChild, nullptr);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);
  // The restored buttons react again.
  Mouse(25, 5);
  EXPECT_EQ(Step(), (Events{OnB}));
}

TEST_F(ButtonGroupTest, TruncatedSaveBlockKeepsWhatWasRead) {
  StartButtons(TwoButtons());
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState& state = ctx_->saveState;
  state.stateBuffer = buffer.data();
  state.position = 0;
  adv::AdvButtonStateWrite(&state, &ctx_->buttonSystem);
  const int32_t written = state.position;
  adv::AdvScriptReset(ctx_);
  adv::AdvRunExecute(ctx_);
  // Cut inside button 1 of group 0 (after it come 126 free entries and the
  // words of groups 1-3): button 0 stays, the rest stay free.
  state.position = 0;
  state.loadedLength = written - 126 * 4 - 3 * 4 - 100;
  EXPECT_EQ(adv::AdvButtonStateRead(&state, ctx_, &ctx_->buttonSystem), 0);
  state.stateBuffer = nullptr;
  EXPECT_NE(ButtonSprite(0, 0), nullptr);
  EXPECT_EQ(ButtonSprite(0, 1), nullptr);
  EXPECT_EQ(Group(1).bInit, 0);
}

}  // namespace
