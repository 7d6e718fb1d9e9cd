// System buttons on assembled scripts: which input fires which slot, release
// mode, held keys that hold every slot back, slots without a label, the
// slots that fire at once, dead times, and the three commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "interface/button_fixture.h"
#include "interface/system_button.h"

namespace {

using adv::Command;
using button_testing::ButtonTest;
using button_testing::Events;
using button_testing::WithIdle;

class SystemButtonTest : public ButtonTest {
 protected:
  // Binds each slot to a label that records 100 + slot (label 0 when the
  // slot is listed in unlabelled).
  void Start(const std::vector<int32_t>& slots, const std::string& extra = "",
             const std::vector<int32_t>& unlabelled = {}) {
    std::string setup;
    std::string labels;
    for (int32_t slot : slots) {
      const bool none = std::find(unlabelled.begin(), unlabelled.end(), slot) != unlabelled.end();
      const std::string label = "slot" + std::to_string(slot);
      setup += "    system_btn_set(0, " + (none ? std::string("0") : label) + ", " + std::to_string(slot) + ")\n";
      labels += label + ":\n    wait_clear(" + std::to_string(100 + slot) + ")\n    ret\n";
    }
    Load(WithIdle(setup + extra, labels));
    Step();
  }
  int32_t Update() { return adv::AdvSystemButtonUpdate(&ctx_->buttonSystem); }
};

TEST_F(SystemButtonTest, EachInputFiresItsSlot) {
  Start({0, 1, 2, 3, 4, 15, 16, 17, 18, 19, 20});
  struct Case {
    Keys keys;
    Events events;
  };
  const Case cases[] = {
      {{TEV_KEY_MOUSE_SECONDARY, 0, 0, 0, 0}, {100}},
      {{0, 0, 0, 0, -1}, {101}},
      {{0, 0, 0, 0, 1}, {102}},
      {{TEV_KEY_MOUSE_PRIMARY, 0, 0, 0, 0}, {103}},
      {{TEV_KEY_C, 0, 0, 0, 0}, {103}},
      {{TEV_KEY_F1, 0, 0, 0, 0}, {104}},
      {{1u << 22, 0, 0, 0, 0}, {115}},  // F12
      {{TEV_KEY_ESC, 0, 0, 0, 0}, {116}},
      {{TEV_KEY_UP, 0, 0, 0, 0}, {117}},
      {{TEV_KEY_DOWN, 0, 0, 0, 0}, {118}},
      {{TEV_KEY_LEFT, 0, 0, 0, 0}, {119}},
      {{TEV_KEY_RIGHT, 0, 0, 0, 0}, {120}},
      // The lowest slot wins.
      {{TEV_KEY_ESC | TEV_KEY_MOUSE_SECONDARY, 0, 0, 0, 0}, {100}},
      {{TEV_KEY_SPACE, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.keys.push << " " << c.keys.wheel);
    Idle(64);  // past the dead time of the previous jump
    EXPECT_EQ(Step(c.keys), c.events);
  }
}

TEST_F(SystemButtonTest, ReleaseModeMovesSlotsZeroAndThreeToTheRelease) {
  Start({0, 3, 16}, "    btn_mode(1)\n");
  struct Case {
    Keys keys;
    Events events;
  };
  const Case cases[] = {
      {{TEV_KEY_MOUSE_SECONDARY, 0, 0, 0, 0}, {}},
      {{0, 0, TEV_KEY_MOUSE_SECONDARY, 0, 0}, {100}},
      {{TEV_KEY_MOUSE_PRIMARY, 0, 0, 0, 0}, {}},
      {{0, 0, TEV_KEY_MOUSE_PRIMARY, 0, 0}, {103}},
      {{TEV_KEY_ESC, 0, 0, 0, 0}, {116}},
      {{0, 0, TEV_KEY_ESC, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    Idle(64);
    EXPECT_EQ(Step(c.keys), c.events) << std::hex << c.keys.push << " " << c.keys.pull;
  }
}

TEST_F(SystemButtonTest, HeldKeysOtherThanArrowsHoldEverySlotBack) {
  Start({1, 16, 21});
  struct Case {
    uint32_t held;
    bool fires;
  };
  for (const Case& c : {Case{TEV_KEY_SPACE, false}, Case{TEV_KEY_MOUSE_PRIMARY, false}, Case{TEV_KEY_CONTROL, false},
                        Case{TEV_KEY_UP | TEV_KEY_RIGHT, true}, Case{0, true}}) {
    SCOPED_TRACE(c.held);
    SetInput({TEV_KEY_ESC, c.held, 0, 0, -1});
    EXPECT_EQ(Update(), c.fires ? 1 : 0);
    // A jump starts a dead time; the next case starts without one.
    ctx_->buttonSystem.dwInvalidTime = 0;
  }
}

TEST_F(SystemButtonTest, SlotWithoutLabelBlocksTheLaterSlots) {
  Start({0, 16}, "", {0});
  EXPECT_EQ(Step({TEV_KEY_MOUSE_SECONDARY | TEV_KEY_ESC, 0, 0, 0, 0}), Events{});
  EXPECT_EQ(Step({TEV_KEY_ESC, 0, 0, 0, 0}), (Events{116}));
}

TEST_F(SystemButtonTest, ImmediateSlotFiresEveryFrameAfterItsDeadTime) {
  Start({21});
  // Bound during the set-up frame, it fires at the next check and again
  // whenever its 50 ms dead time has run out: at 10, 60, 110 and 160 ms.
  Events events;
  for (int frame = 0; frame < 20; ++frame) {
    const Events one = Step(Keys{}, 10);
    events.insert(events.end(), one.begin(), one.end());
  }
  EXPECT_EQ(events, (Events{121, 121, 121, 121}));
}

TEST_F(SystemButtonTest, NoDeadTimeWhileSkipping) {
  Start({21});
  ctx_->skipMode = 1;
  EXPECT_EQ(Step(Keys{}, 10), (Events{121}));
  EXPECT_EQ(Step(Keys{}, 10), (Events{121}));
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);
  ctx_->skipMode = 0;
}

TEST_F(SystemButtonTest, CommandsBindReleaseAndEnable) {
  Start({16, 17}, "    system_btn_set(1, slot16, 5)\n");
  adv::SystemButtonSlot* slots = ctx_->buttonSystem.systemButtons;
  EXPECT_EQ(slots[5].dwKeyMask, -1);
  EXPECT_EQ(Call(Command::system_btn_enable, {0, 16}), 1);
  Idle(64);
  EXPECT_EQ(Step({TEV_KEY_ESC, 0, 0, 0, 0}), Events{});
  EXPECT_EQ(Call(Command::system_btn_enable, {1, 0xFFFF}), 1);
  EXPECT_EQ(Step({TEV_KEY_ESC, 0, 0, 0, 0}), (Events{116}));
  // A held key reaches a slot with extra keys on every frame it repeats.
  Idle(64);
  EXPECT_EQ(Step({0, 0, 0, 1u << 12, 0}), (Events{116}));
  EXPECT_EQ(Call(Command::system_btn_release, {0xFFFF}), 1);
  EXPECT_EQ(slots[5].bInit, 0);
  EXPECT_EQ(slots[5].dwKeyMask, -1);  // kept
  EXPECT_EQ(Call(Command::system_btn_set, {0, 1, 32}), 1);
  EXPECT_EQ(Call(Command::system_btn_release, {-1}), 1);
  Idle(64);
  EXPECT_EQ(Step({TEV_KEY_ESC, 0, 0, 0, 0}), Events{});
}

}  // namespace
