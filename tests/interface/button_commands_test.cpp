// The button commands: their checks and error returns, what carries over
// when a button is set again, when buttons become visible, sliders, roles,
// the TempMemory cells they write, child buttons and releases.
#include <gtest/gtest.h>

#include "ani_assembler.h"
#include "interface/button_fixture.h"
#include "interface/log_lines.h"
#include "presentation/anime.h"
#include "sys/text_codec.h"

namespace {

using adv::Command;
using button_testing::ButtonTest;
using button_testing::Events;
using button_testing::WithIdle;

class ButtonCommandsTest : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    WriteGe("btna.pgd", 10, 30, 0xFFFF0000u, 4, 6);
    WriteGe("pic.pgd", 10, 30, 0xFF00FF00u, 30, 2);
  }
  // A script whose set-up is the given lines; it idles afterwards.
  void Start(const std::string& setup, const std::string& labels = "") {
    Load(WithIdle(setup, "leave:\n    wait_clear(3)\n    ret\n" + labels));
  }
  int32_t BtnA() const { return FileOf("BTNA"); }
  void WriteAni(const std::string& name, const std::string& listing) {
    const aniasm::AssembleResult result = aniasm::Assemble(listing);
    ASSERT_TRUE(result.ok) << result.errors;
    WriteImage(name + ".ani", result.bytes);
  }
};

TEST_F(ButtonCommandsTest, CommandsRefuseBadGroupsAndButtons) {
  Start("    btn_init(empty, empty, 0)\n    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n");
  Step();
  struct Case {
    Command command;
    std::vector<int32_t> arguments;  // push order
    int32_t handled;                 // the handler's result
  };
  const int32_t a = BtnA();
  const Case cases[] = {
      // Commands that create or name one button: an interpreter error.
      {Command::btn_set, {1, 0, 0, 0, a, 0, 16}, 0},
      {Command::btn_set, {1, 0, 0, 0, a, 128, 0}, 0},
      {Command::btn_set, {1, 0, 0, 0, a, -1, 0}, 0},
      {Command::btn_set_ex, {10, 10, 0, 0, 0, 0, 1, 0, 0, 0, a, 0, -1}, 0},
      {Command::btn_blt, {10, 10, 0, 0, 1, 0, 0, 0, 0, 0, 16}, 0},
      {Command::btn_link, {1, 200, 0}, 0},
      {Command::btn_link, {200, 1, 0}, 0},
      {Command::btn_set_state, {0, 1, 0, 99}, 0},
      {Command::btn_get_link, {128, 0}, 0},
      {Command::btn_set_tips, {5, 0, 16}, 0},
      {Command::btn_get_tips, {-1, 0}, 0},
      {Command::btn_anime_is, {128, 0}, 0},
      {Command::btn_get_alpha, {0, 16}, 0},
      {Command::btn_release, {0, 16}, 0},
      {Command::btn_is_processing, {16}, 0},
      // The others write their line and go on.
      {Command::btn_set_pos, {1, 2, 0, 16}, 1},
      {Command::btn_hide, {128, 0}, 1},
      {Command::btn_enable, {0, -2, 0}, 1},
      {Command::btn_lock, {10, 16}, 1},
      {Command::btn_set_child, {0, 0, 128, 0, 0}, 1},
      {Command::btn_set_child, {0, 0, 1, 128, 0}, 1},
      {Command::btn_expansion, {4, 0, 16}, 1},
      // A style no role has.
      {Command::btn_expansion, {5, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(adv::CommandCodeOf(c.command));
    adv::AdvStackPush(ctx_, 0);  // a guard: each handler pops exactly its arguments
    for (int32_t argument : c.arguments) adv::AdvStackPush(ctx_, argument);
    ctx_->resultRegister = 0;
    ctx_->code.currentCommand = adv::CommandCodeOf(c.command);
    EXPECT_EQ(adv::AdvCommandHandlerFind(adv::CommandCodeOf(c.command))(ctx_), c.handled);
    EXPECT_EQ(ctx_->valueStackIndex, 1);
    adv::AdvStackPop(ctx_);
  }
  // Nothing above changed button 0.
  EXPECT_NE(ButtonSprite(0, 0), nullptr);
  EXPECT_EQ(Group(0).bLock, 0);
}

// A refused call writes its error line and nothing else; an accepted one
// its command line.
TEST_F(ButtonCommandsTest, RefusedCallsLogOnlyTheirErrorLine) {
  struct Case {
    std::string call;
    std::string error;    // key 0; empty for an accepted call
    std::string command;  // the start of the command line (key 10)
  };
  const Case cases[] = {
      {"btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 16)", "btn group over error : 16", "btn_set  "},
      {"btn_set(1, 0, 0, 0, file(\"BTNA\"), 128, 0)", "btn count over error : 128", "btn_set  "},
      {"btn_set_ex(10, 10, 0, 0, 0, 0, 1, 0, 0, 0, file(\"BTNA\"), 0, -1)", "btn group over error : -1",
       "btn_set_ex  "},
      {"btn_blt(10, 10, 0, 0, 1, 0, 0, 0, 5, 200, 0)", "btn count over error : 200", "btn_blt  "},
      {"btn_blt(10, 10, 0, 0, 1, 0, 0, 0, 128, 1, 0)",
       std::string("graph error : ") + sys::cp932("範囲外の値を指定しています。") + "no = 128", "btn_blt  "},
      {"btn_release(0, 16)", "btn group over error : 16", "btn_release  "},
      {"btn_release(3, 0)", "", "btn_release  0, 3"},
      {"btn_set(1, 0, 0, 0, file(\"BTNA\"), 2, 0)", "", "btn_set  0, 2, BTNA, 0, 0, 0, 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Start("    btn_init(empty, empty, 0)\n    " + c.call + "\n");
    LogLines log;
    Step();
    const std::string all = log.All();
    if (!c.error.empty()) {
      EXPECT_TRUE(log.Has(adv::LogKeyError, c.error)) << all;
    }
    EXPECT_EQ(all.find("10: " + c.command) == std::string::npos, !c.error.empty()) << all;
  }
}

// btn_anime_finish drops what the animation did, also what it asked to keep;
// an animation that ends or is cleared keeps it.
TEST_F(ButtonCommandsTest, AnimeFinishDropsWhatTheAnimationKept) {
  WriteAni("stay", "keep\n add 30 0 0\n wait -1\n");
  WriteAni("ends", "keep\n add 30 0 0\n end\n");
  struct Case {
    const char* animation;
    const char* then;
    int32_t x;
  };
  const Case cases[] = {
      {"stay", "btn_anime_finish(0, 0)", 100},
      {"stay", "btn_anim_clear(0, 0)", 130},
      {"ends", "nop", 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    Start(std::string("    btn_init(empty, empty, 0)\n"
                      "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
                      "    btn_set_pos(40, 100, 0, 0)\n"
                      "    btn_set_anim(0, file(\"") +
          c.animation + "\"), 0, 0)\n    btn_anime_is(0, 0) -> r5\n    " + c.then +
          "\n"
          "    btn_get_pos(11, 10, 0, 0)\n");
    Step();
    EXPECT_EQ(ctx_->registers[5], std::string(c.animation) == "stay" ? 1 : 0);  // loaded, waiting
    EXPECT_EQ(ctx_->tempMemory[10], c.x);
    EXPECT_EQ(ctx_->tempMemory[11], 40);
    EXPECT_EQ(adv::AdvAnimeInUse(adv::AdvButtonEntryObject(Group(0).entries[0])->animeIndex), 0);
  }
}

TEST_F(ButtonCommandsTest, InitTwiceLogsAndChangesNothing) {
  Start("    btn_init(empty, empty, 2)\n");
  Step();
  ButtonSet* set = Group(2).hButtonSet;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(Group(2).nStyle[0], -1);
  testing_support::DebugOutputCapture output;
  EXPECT_EQ(Call(Command::btn_init, {0x0FFFFFFF, 0x0FFFFFFF, 2}), 1);
  EXPECT_NE(output.text().find(std::string("btn_init[2] : ") + sys::cp932("既に初期化されています。")),
            std::string::npos)
      << output.text();
  EXPECT_EQ(Group(2).hButtonSet, set);
}

TEST_F(ButtonCommandsTest, SettingAgainKeepsTipsAndTheDisabledBit) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 3, 0)\n"
        "    btn_set_tips(77, 3, 0)\n"
        "    btn_enable(0, 3, 0)\n"
        "    btn_link(4, 3, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"PIC\"), 3, 0)\n");
  Step();
  const adv::ButtonEntry& entry = Group(0).entries[3];
  EXPECT_EQ(entry.nTips, 77);
  EXPECT_EQ(entry.dwFlags & adv::ButtonDisabled, adv::ButtonDisabled);
  EXPECT_EQ(entry.nLink, 0);  // a new button has no link
  SpriteInfo info{};
  TevSpriteGetInfo(ButtonSprite(0, 3), &info);
  EXPECT_EQ(info.x, 30);
  EXPECT_EQ(info.priority, 0 - 3 + 4866);
}

TEST_F(ButtonCommandsTest, SetShowsAtTheRunAndBltAtOnce) {
  Start("    sp_set_ex(0, 0xFFFF, 0xFFFF, 5, file(\"PIC\"))\n"
        "    run_no_wait()\n"
        "    wait_frame()\n"
        "    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
        "    btn_blt(10, 10, 0, 0, 1, 0, 0, 0, 5, 1, 0)\n"
        "    wait_frame()\n"
        "    run_no_wait()\n");
  Step();  // the layer's image shows
  Step();  // up to the yield after btn_blt
  ASSERT_NE(ButtonSprite(0, 0), nullptr);
  ASSERT_NE(ButtonSprite(0, 1), nullptr);
  EXPECT_EQ(TevSpriteViewIs(ButtonSprite(0, 0)), 0);
  EXPECT_EQ(TevSpriteViewIs(ButtonSprite(0, 1)), 1);
  SpriteInfo blt{};
  TevSpriteGetInfo(ButtonSprite(0, 1), &blt);
  EXPECT_EQ(blt.width, 10);
  EXPECT_EQ(blt.imageHeight, 30);
  EXPECT_EQ(blt.x, 30);
  EXPECT_EQ(blt.color >> 24, 0u);  // alpha 0 until the script sets one
  Step();
  EXPECT_EQ(TevSpriteViewIs(ButtonSprite(0, 0)), 1);
}

TEST_F(ButtonCommandsTest, BltRefusesAMissingLayerImage) {
  Start("    btn_init(empty, empty, 0)\n");
  Step();
  EXPECT_EQ(Call(Command::btn_blt, {10, 10, 0, 0, 1, 0, 0, 0, 9, 1, 0}), 0);   // an empty layer
  EXPECT_EQ(Call(Command::btn_blt, {10, 10, 0, 0, 1, 0, 0, 0, 128, 1, 0}), 0);  // no such layer
  EXPECT_EQ(Call(Command::btn_blt, {10, 10, 0, 0, 1, 0, 0, 0, -1, 1, 0}), 0);
  EXPECT_EQ(ButtonSprite(0, 1), nullptr);
}

TEST_F(ButtonCommandsTest, SizeAndPositionCellsStayInsideTempMemory) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 0, 0)\n");
  Step();
  struct Case {
    int32_t cell, result;
  };
  for (const Case& c : {Case{0, 1}, Case{120, 1}, Case{121, 0}, Case{-1, 0}, Case{-100000, 0}}) {
    SCOPED_TRACE(c.cell);
    ctx_->tempMemory[121] = -7;
    ctx_->registers[0] = 99;
    EXPECT_EQ(Call(Command::btn_get_wh, {c.cell, 0, 0}), 1);
    EXPECT_EQ(Result(), c.result);
    if (c.result) {
      const int32_t* out = &ctx_->tempMemory[c.cell];
      EXPECT_EQ((std::vector<int32_t>(out, out + 6)), (std::vector<int32_t>{4, 6, 10, 10, 10, 30}));
    } else {
      EXPECT_EQ(ctx_->tempMemory[121], -7);
    }
  }
  ctx_->tempMemory[10] = 0;
  ctx_->tempMemory[11] = 0;
  EXPECT_EQ(Call(Command::btn_get_pos, {11, 10, 0, 0}), 1);
  EXPECT_EQ(ctx_->tempMemory[10], 4);
  EXPECT_EQ(ctx_->tempMemory[11], 6);
  for (int32_t bad : {4096, -2, 0x7FFFFFFF}) EXPECT_EQ(Call(Command::btn_get_pos, {bad, 10, 0, 0}), 1);
  EXPECT_EQ(Call(Command::btn_get_pos, {-1, 12, 0, 0}), 1);  // -1 skips a cell
  EXPECT_EQ(ctx_->tempMemory[12], 4);
}

TEST_F(ButtonCommandsTest, SlideEndYieldsWhileHeldAndEndsOnRelease) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
        "    wait_frame()\n"
        "    btn_slide_begin(0, 0)\n"
        "drag:\n"
        "    btn_slide_end(0, 0) -> r5\n"
        "    wait_clear(r5)\n"
        "    jz drag, r5\n");
  Step();
  const Keys held = {0, TEV_KEY_MOUSE_PRIMARY, 0, 0, 0};
  // The drag began with the key held: btn_slide_end gives 0 and yields.
  EXPECT_EQ(Step(held), Events{});
  EXPECT_EQ(Group(0).bSlideReleased, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(held), (Events{0}));
  EXPECT_EQ(Step({0, 0, TEV_KEY_MOUSE_PRIMARY, 0, 0}), (Events{0, -1}));
  EXPECT_EQ(Group(0).bSlideReleased, 1);
}

TEST_F(ButtonCommandsTest, SliderFollowsTheMouseWithinItsRange) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 0, 0)\n");
  Step();
  struct Case {
    int32_t mouse, axis, expected;
  };
  // Base (4, 6), cell 10 x 10, range 50: offset = mouse - 5 - base, clamped.
  for (const Case& c : {Case{20, 0, 11}, Case{0, 0, 0}, Case{200, 0, 50}, Case{30, 1, 19}}) {
    SCOPED_TRACE(c.mouse);
    Mouse(c.axis == 0 ? c.mouse : 0, c.axis == 1 ? c.mouse : 0);
    SetInput({});
    EXPECT_EQ(Call(Command::btn_slide_get, {0, c.axis, 50, 0, 0}), 1);
    EXPECT_EQ(Result(), c.expected);
    const adv::LayerObject* object = adv::AdvButtonEntryObject(Group(0).entries[0]);
    EXPECT_EQ(c.axis == 0 ? object->persistent.offsetPosition.x : object->persistent.offsetPosition.y, c.expected);
  }
  EXPECT_EQ(Call(Command::btn_slide_set, {40, 0, 50, 0, 0}), 1);
  EXPECT_EQ(adv::AdvButtonEntryObject(Group(0).entries[0])->persistent.offsetPosition.x, 20);
}

TEST_F(ButtonCommandsTest, ReleaseAllMakesTheMouseOffOfTheHoveredButton) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, leave, enter, 0, file(\"BTNA\"), 0, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 0, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"PIC\"), 1, 0)\n"
        "    run_no_wait()\n",
        "enter:\n    wait_clear(2)\n    ret\n");
  Step();
  Step();
  Mouse(6, 8);
  EXPECT_EQ(Step(), (Events{2}));
  Idle(100);
  s_events.clear();
  EXPECT_EQ(Call(Command::btn_release, {-1, 0}), 1);
  EXPECT_EQ(Group(0).nLastOff, 0);
  EXPECT_EQ(Group(0).pHover, nullptr);
  EXPECT_EQ(ButtonSprite(0, 0), nullptr);
  EXPECT_EQ(ButtonSprite(0, 1), nullptr);
  // The mouse-off label runs when the script goes on.
  EXPECT_EQ(Step(), (Events{3}));
}

TEST_F(ButtonCommandsTest, RolesAndTheirPriorities) {
  Start("    btn_init(empty, empty, 0)\n    btn_set(1, 0, 0, 0, file(\"BTNA\"), 2, 0)\n");
  Step();
  struct Case {
    int32_t style, button, slot, role, priority;
  };
  const Case cases[] = {
      {1, 200, 0, 200, 4864},  // skip: any value
      {3, 5, 1, 5, 4864},      // auto
      {2, 2, 2, 2, 4864},      // voice
      {4, 9, 3, -1, 4864},     // name on a free entry: an error, the role unchanged
      {4, 2, 3, 2, 4870},      // name
      {9, 2, 4, 2, 4870},      // rec2 keeps the priority
      {10, 7, 5, 7, 4870},     // voice2 on a free entry: the role stays set
      {10, 2, 5, 2, 4869},
      {4, -1, 3, -1, 4869},    // a negative number only clears
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.button);
    EXPECT_EQ(Call(Command::btn_expansion, {c.style, c.button, 0}), 1);
    EXPECT_EQ(Group(0).nStyle[c.slot], c.role);
    SpriteInfo info{};
    TevSpriteGetInfo(ButtonSprite(0, 2), &info);
    EXPECT_EQ(info.priority, c.priority);
  }
}

// The role buttons that skip and auto mode show: a role naming a free entry
// or no button (also a number outside 0-127, as a save may hold) shows nothing.
TEST_F(ButtonCommandsTest, RoleButtonShowsItsStateRow) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 2, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 2, 0)\n");
  Step();
  struct Case {
    int32_t role, result;
  };
  for (const Case& c : {Case{-1, adv::StyleNone}, Case{200, adv::StyleNone}, Case{5, adv::StyleEntryFree},
                        Case{2, adv::StyleShown}}) {
    SCOPED_TRACE(c.role);
    Group(0).nStyle[adv::StyleSlotSkip] = c.role;
    EXPECT_EQ(adv::AdvButtonStyleSetPos(&ctx_->buttonSystem, 0, adv::BTN_STYLE_SKIP, 3), c.result);
  }
  EXPECT_EQ(Row(0, 2), 2);  // row 3 of a three-row image shows its last row
  EXPECT_EQ(TevButtonGetPos(Group(0).hButtonSet, ButtonSprite(0, 2)), 3);
  EXPECT_EQ(adv::AdvButtonStyleSetPos(&ctx_->buttonSystem, 16, adv::BTN_STYLE_SKIP, 0), adv::StyleNone);
  EXPECT_EQ(adv::AdvButtonStyleSetPos(&ctx_->buttonSystem, 0, 5, 0), adv::StyleNone);
}

TEST_F(ButtonCommandsTest, ChildFollowsItsParentFromTheSameFrame) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"PIC\"), 1, 0)\n"
        "    btn_set_child(5, 3, 1, 0, 0)\n"
        "    btn_set_pos(20, 10, 0, 0)\n"
        "    wait_frame()\n"
        "    btn_release(1, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"PIC\"), 1, 0)\n");
  struct Case {
    float x, y;
  };
  // The child at its offset from the parent; set again after its release,
  // it follows the same parent without the offset its old object had.
  for (const Case& c : {Case{10 + 3, 20 + 5}, Case{10, 20}}) {
    Step();
    SpriteInfo child{};
    TevSpriteGetInfo(ButtonSprite(0, 1), &child);
    EXPECT_EQ(child.x, c.x);
    EXPECT_EQ(child.y, c.y);
  }
  EXPECT_EQ(Call(Command::btn_set_child, {0, 0, 1, -1, 0}), 1);
  EXPECT_EQ(adv::AdvButtonChildLinkAt(1)->pChild, nullptr);
}

TEST_F(ButtonCommandsTest, QueriesOfGroups) {
  Start("    btn_init(empty, empty, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 5, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 5, 0)\n"
        "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 9, 0)\n"
        "    btn_set_rect(10, 10, 10, 10, 9, 0)\n"
        "    run_no_wait()\n");
  Step();
  Step();
  EXPECT_EQ(Call(Command::btn_is_processing, {-1}), 1);
  EXPECT_EQ(Result(), 0);
  Mouse(6, 8);
  SetInput({});
  EXPECT_EQ(Call(Command::btn_get_onmouse_btn_no, {0}), 1);
  EXPECT_EQ(Result(), 9);  // button 9 stands on top (priority base - 9 + 4866)
  EXPECT_EQ(Call(Command::btn_get_onmouse_btn_no, {1}), 1);
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Call(Command::btn_set_hit, {9, 0}), 1);
  EXPECT_EQ(Call(Command::btn_is_processing, {0}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Call(Command::btn_is_processing, {-1}), 1);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Call(Command::btn_is_lock, {16}), 1);
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Call(Command::btn_get_alpha, {3, 0}), 1);
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Call(Command::btn_set_alpha, {128, 5, 0}), 1);
  EXPECT_EQ(Call(Command::btn_get_alpha, {5, 0}), 1);
  EXPECT_EQ(Result(), 128);
}

}  // namespace

namespace {

// Every listed command of the button groups 0x08 and 0x0c has a handler of
// its own, not the one that logs "not available yet".
TEST(ButtonCommandTable, EveryButtonCommandIsBound) {
  // Unbinding gives a command the not-available handler: that is the one to avoid.
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::btn_init, nullptr));
  const adv::CommandHandler notAvailable = adv::AdvCommandHandlerFind(adv::CommandCodeOf(adv::Command::btn_init));
  adv::AdvCommandGroupTableInit();
  int bound = 0;
  constexpr uint32_t Codes[] = {
#define ADV_CORE(code, name)
#define ADV_COMMAND(code, name, arguments) code,
#include "format/command_names.inc"
  };
  for (uint32_t code : Codes) {
    const uint32_t group = code >> 16;
    if (group != 0x08 && group != 0x0c) continue;
    const adv::CommandHandler handler = adv::AdvCommandHandlerFind(code);
    EXPECT_NE(handler, nullptr) << std::hex << code;
    EXPECT_NE(handler, notAvailable) << std::hex << code;
    ++bound;
  }
  EXPECT_EQ(bound, 47 + 3);
}

}  // namespace
