// The input getters read the frame's masks from the engine's input block.
#include "TEV.h"
#include "core/engine_fixture.h"
#include "support/frame_input.h"

namespace {

TEST(InputGetters, ReadZeroWithoutTheEngine) {
  ASSERT_EQ(tev::g_system, nullptr);
  EXPECT_EQ(TevInputGetKeyPush(), 0u);
  EXPECT_EQ(TevInputGetKeyOn(), 0u);
  EXPECT_EQ(TevInputGetKeyPull(), 0u);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u);
  EXPECT_EQ(TevInputGetKeyEx(), 0u);
  EXPECT_EQ(TevInputGetWheel(), 0);
}

using InputGetterTest = EngineStateTest;

TEST_F(InputGetterTest, ReadTheMasksOfTheFrame) {
  testing_support::SetFrameInput({.keyPush = TEV_KEY_SPACE,
                                   .keyOn = TEV_KEY_CONTROL | TEV_KEY_MOUSE_PRIMARY,
                                   .keyPull = TEV_KEY_C,
                                   .keyRepeat = TEV_KEY_DOWN,
                                   .eventMask = 8});
  EXPECT_EQ(TevInputGetKeyPush(), 0x2u);
  EXPECT_EQ(TevInputGetKeyOn(), 0x800008u);
  EXPECT_EQ(TevInputGetKeyPull(), 0x40000000u);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0x100u);
  EXPECT_EQ(TevInputGetKeyEx(), 8u);
}

TEST_F(InputGetterTest, WheelIsTheLowSixteenBits) {
  for (auto [stored, read] : {std::pair<int32_t, int16_t>{1, 1}, {-1, -1}, {0, 0}, {0x10001, 1}, {0xFFFF, -1}}) {
    testing_support::SetFrameInput({.wheel = stored});
    EXPECT_EQ(TevInputGetWheel(), read) << stored;
  }
}

}  // namespace
