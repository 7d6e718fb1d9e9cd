// The seed files of the button fuzz target: button blocks of the save state
// as a save writes them (one plain, one with a button named by a string
// register). The test checks that every seed reads back whole; with
// TEV_FUZZ_SEED_DIR set to the tree's fuzz folder it also writes them to
// fuzz/interface/corpus/button_state/<seed>, and to the save-slot target's
// corpus (fuzz/save/corpus/save_slot/buttons<n>).
#include <gtest/gtest.h>

#include "interface/button_fixture.h"
#include "script/save_buffer.h"
#include "support/files.h"
#include "support/save_block_check.h"

namespace {

using button_testing::ButtonTest;
using button_testing::WithIdle;

class ButtonFuzzSeedTest : public ButtonTest {};

TEST_F(ButtonFuzzSeedTest, ButtonStateSeedsReadBackWhole) {
  WriteGe("btna.pgd", 10, 30, 0xFFFF0000u, 4, 6);
  Load(WithIdle("    btn_init(empty, empty, 1)\n"
                "    btn_set(1, 0, 0, 0, file(\"BTNA\"), 0, 1)\n"
                "    btn_set_tips(3, 0, 1)\n"
                "    btn_expansion(1, 0, 1)\n"
                "    btn_set(1, 0, 0, 0, str(2), 9, 1)\n",
                ""));
  std::strcpy(ctx_->strings.registers[2], "BTNA");
  Step();
  ASSERT_NE(ButtonSprite(1, 0), nullptr);
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState& state = ctx_->saveState;
  int seed = 0;
  for (bool withRegister : {true, false}) {
    if (!withRegister) {
      ASSERT_EQ(Call(adv::Command::btn_release, {9, 1}), 1);
    }
    state.stateBuffer = buffer.data();
    state.position = 0;
    adv::AdvButtonStateWrite(&state, &ctx_->buttonSystem);
    const std::vector<uint8_t> block(buffer.begin(), buffer.begin() + state.position);
    adv::AdvScriptReset(ctx_);
    adv::AdvRunExecute(ctx_);
    state.position = 0;
    state.loadedLength = static_cast<int32_t>(block.size());
    std::copy(block.begin(), block.end(), buffer.begin());
    EXPECT_EQ(adv::AdvButtonStateRead(&state, ctx_, &ctx_->buttonSystem), 1);
    EXPECT_EQ(state.position, state.loadedLength);
    EXPECT_EQ(Group(1).entries[0].nTips, 3);
    EXPECT_EQ(Group(1).nStyle[0], 0);
    EXPECT_EQ(ButtonSprite(1, 9) != nullptr, withRegister);
    testing_support::ExpectBlockChecksPassExactly(block, {adv::AdvButtonStateCheck});
    EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "buttons" + std::to_string(seed), block));
    EXPECT_TRUE(testing_support::WriteFuzzSeed("interface", "button_state", "seed" + std::to_string(seed++), block));
  }
  state.stateBuffer = nullptr;
}

}  // namespace
