// The sprite inspector's step on real sprites: picking under the mouse,
// rotation counters, dragging, dropping, and the input the game no longer
// sees. The test thread plays the game thread; keys come from the fake input
// back end, the key masks are set as the frame's input update would set them.
#include "core/debug_tool.h"

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/input.h"
#include "media/sprite/sprite_fixture.h"
#include "sys/cursor.h"
#include "sys/input_source.h"

namespace {

constexpr uint32_t MousePrimary = 1u << 23;
constexpr uint32_t MouseSecondary = 1u << 24;

class SpriteInspectorTest : public sprite_testing::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(sys::inputSourceSelect("fake"));
    sys::inputFakeReset();
    tev::g_system->input = tev::InputState{};
  }
  void TearDown() override {
    tev::CursorRelease();
    sys::inputFakeReset();
    sys::inputSourceSelect("sdl");
    SpriteTest::TearDown();
  }
  // One frame of the tool with these masks (held, pushed) and mouse.
  void Step(uint32_t held, uint32_t pushed, int32_t x, int32_t y, int32_t moveX = 0, int32_t moveY = 0) {
    tev::InputState& input = tev::g_system->input;
    input.keyOn = held;
    input.keyCurrent = held;
    input.keyPush = pushed;
    input.mouseX = x;
    input.mouseY = y;
    input.mouseMoveX = moveX;
    input.mouseMoveY = moveY;
    tev::SpriteCtrlTaskStep(&tool_);
  }
  int32_t CursorId() {
    std::lock_guard<std::mutex> hold(tev::g_system->cursor.mutex);
    return tev::g_system->cursor.custom ? sys::cursorSystemId(tev::g_system->cursor.custom) : 0;
  }

  tev::SpriteInspectorData tool_{};
};

TEST_F(SpriteInspectorTest, AClickOnEmptySpacePicksNothingButSetsTheHandTheNextClickPicks) {
  SpriteRecord* sprite = ShownFilled(8, 8, 0xFF112233u, 10, 20);
  TevSpriteSetColor(sprite, 0xFF445566u);
  Step(0, MousePrimary, 40, 40);
  EXPECT_EQ(tool_.picked, nullptr);
  EXPECT_EQ(CursorId(), sys::CursorIdHand);
  Step(0, MousePrimary, 12, 22);
  ASSERT_EQ(tool_.picked, sprite);
  EXPECT_EQ(tool_.baseX, 10);
  EXPECT_EQ(tool_.baseY, 20);
  EXPECT_EQ(tool_.savedColor, 0xFF445566u);
  // The tool keeps the input to itself.
  EXPECT_EQ(tev::g_system->input.keyPush, 0u);
  EXPECT_EQ(tev::g_system->input.keyOn, 0u);
  // The dialog's copy follows.
  const tev::DebugToolView view = tev::DebugToolViewGet();
  EXPECT_EQ(view.mouseX, 12);
  EXPECT_TRUE(view.picked);
  EXPECT_EQ(view.pos[0], 10);
  EXPECT_EQ(view.scale, 100);
}

TEST_F(SpriteInspectorTest, RotationCountersStepWithShiftAndKeepTheirSign) {
  SpriteRecord* sprite = ShownFilled(8, 8, 0xFFFFFFFFu, 0, 0);
  Step(0, MousePrimary, 1, 1);
  ASSERT_EQ(tool_.picked, sprite);
  sys::inputFakeSetKey('D', true);
  Step(tev::KeyShift, 0, 1, 1);
  sys::inputFakeSetKey('D', false);
  EXPECT_EQ(tool_.rotateZ, -1);
  EXPECT_EQ(sprite->rotateZ, -1.0f);
  tool_.rotateZ = 0;
  sys::inputFakeSetKey('A', true);
  for (int press = 0; press < 511; ++press) Step(tev::KeyShift, 0, 1, 1);
  EXPECT_EQ(tool_.rotateZ, 511);
  Step(tev::KeyShift, 0, 1, 1);
  EXPECT_EQ(tool_.rotateZ, 0);
  sys::inputFakeSetKey('A', false);
  // Without SHIFT the letters do nothing.
  sys::inputFakeSetKey('U', true);
  Step(0, 0, 1, 1);
  EXPECT_EQ(tool_.rotateX, 0);
  Step(tev::KeyShift, 0, 1, 1);
  EXPECT_EQ(tool_.rotateX, 1);
}

TEST_F(SpriteInspectorTest, ADragThenARightClickLeavesTheSpriteMovedWithItsColourBack) {
  SpriteRecord* sprite = ShownFilled(8, 8, 0xFFFFFFFFu, 10, 10);
  TevSpriteSetColor(sprite, 0xFF808080u);
  Step(0, MousePrimary, 12, 12);
  ASSERT_EQ(tool_.picked, sprite);
  Step(MousePrimary, 0, 17, 15, 5, 3);
  Step(MousePrimary, 0, 19, 16, 2, 1);
  EXPECT_EQ(sprite->x, 17.0f);
  EXPECT_EQ(sprite->y, 14.0f);
  // The picked sprite blinks: its alpha follows the sine, its colour stays.
  EXPECT_EQ(sprite->color & 0xFFFFFF, 0x808080u);
  EXPECT_NE(sprite->color, 0xFF808080u);
  // The wheel scales, arrows move by one.
  tev::g_system->input.wheel = 0xFFFF;  // one notch towards the user
  Step(1u << 10, 0, 19, 16);
  tev::g_system->input.wheel = 0;
  EXPECT_EQ(sprite->x, 18.0f);
  EXPECT_FLOAT_EQ(sprite->scaleX, 1.01f);
  EXPECT_EQ(tev::SpriteInspectorScaleField(sprite->scaleX), 101);
  Step(0, MouseSecondary, 19, 16);
  EXPECT_EQ(tool_.picked, nullptr);
  EXPECT_EQ(sprite->color, 0xFF808080u);
  EXPECT_EQ(sprite->x, 18.0f);
  EXPECT_EQ(sprite->y, 14.0f);
  EXPECT_EQ(tool_.moveX, 0);
}

TEST_F(SpriteInspectorTest, TheEndStepPutsTheColourAndTheArrowBack) {
  SpriteRecord* sprite = ShownFilled(8, 8, 0xFFFFFFFFu, 0, 0);
  TevSpriteSetColor(sprite, 0xFF010203u);
  Step(0, MousePrimary, 1, 1);
  Step(0, 0, 1, 1);
  ASSERT_NE(sprite->color, 0xFF010203u);
  tev::SpriteCtrlTaskEnd(&tool_);
  EXPECT_EQ(sprite->color, 0xFF010203u);
  EXPECT_EQ(CursorId(), tev::CursorArrow);
}

TEST(SpriteInspectorScale, TheFieldRoundsAwayFromZero) {
  EXPECT_EQ(tev::SpriteInspectorScaleField(1.0f), 100);
  EXPECT_EQ(tev::SpriteInspectorScaleField(0.999f), 100);
  EXPECT_EQ(tev::SpriteInspectorScaleField(-0.5f), -50);
  EXPECT_EQ(TevSpriteDebugList(), 0);
}

}  // namespace
