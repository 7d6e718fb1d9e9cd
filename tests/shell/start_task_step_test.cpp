// The start task's per-frame step on assembled scripts, with the engine's
// input injected: the window-mode toggle becomes script message 0, a posted
// message runs its handler and nothing else that frame, and otherwise the
// frame rate, the pushed keys and the script step follow in their order.
#include "shell/start_task.h"
#include "script/script_loop_fixture.h"

namespace {

class StartTaskStepTest : public ScriptLoopTest {
 protected:
  // One frame of the start task with this frame's input, which is gone after.
  void Step(uint32_t events, uint32_t pushed = 0) {
    sys::clockAdvance(16);
    TevUpdateTime();
    testing_support::SetFrameInput({.keyPush = pushed, .eventMask = events});
    adv::AdvStartTaskUpdate(data_.get());
    testing_support::ClearFrameInput();
  }
};

const char* const Game = R"(
    .start main
    nop                 ; label offset 0 would mean "no handler"
handler:
    mov r9, 77
    ret
main:
    create_message(handler)
loop:
    add r8, 1
    wait_frame()
    jmp loop
)";

TEST_F(StartTaskStepTest, ToggleRequestPostsMessageZeroEveryTime) {
  // Without a handler label the message stays posted.
  Load(R"(
  loop:
      add r8, 1
      wait_frame()
      jmp loop
  )");
  data_->settings.windowMode = 0;
  Step(adv::InputEventWindowToggle);
  EXPECT_EQ(ctx_->messagePosted, 1);
  EXPECT_EQ(ctx_->messageSlots[0][0], 1);
  EXPECT_EQ(ctx_->messageSlots[0][1], 1);  // asks for full screen from a window
  ctx_->messageSlots[0][0] = 0;
  data_->settings.windowMode = 1;
  Step(adv::InputEventWindowToggle);  // again, while the first is still posted
  EXPECT_EQ(ctx_->messagePosted, 1);
  EXPECT_EQ(ctx_->messageSlots[0][0], 1);
  EXPECT_EQ(ctx_->messageSlots[0][1], 0);
  Step(0);
  EXPECT_EQ(ctx_->messagePosted, 1);
}

TEST_F(StartTaskStepTest, PostedMessageRunsItsHandlerAndEndsTheFrame) {
  Load(Game);
  tev::g_system->params.frameRate = 30;
  Step(0, TEV_KEY_UP);
  EXPECT_EQ(tev::g_system->params.frameRate, 60);
  EXPECT_EQ(ctx_->keyPushAccumulator, TEV_KEY_UP);
  EXPECT_EQ(Reg(8), 1);
  EXPECT_NE(ctx_->messageHandlerLabel, 0);

  ctx_->keyPushAccumulator = 0;
  Step(adv::InputEventWindowToggle, TEV_KEY_DOWN);
  EXPECT_EQ(Reg(9), 77);
  EXPECT_EQ(ctx_->messagePosted, 0);
  EXPECT_EQ(ctx_->messageSlots[0][0], 1);   // for get_message to take
  EXPECT_EQ(ctx_->keyPushAccumulator, 0u);  // the rest of the step did not run

  Step(0, TEV_KEY_DOWN);
  EXPECT_EQ(ctx_->keyPushAccumulator, TEV_KEY_DOWN);
  // A pushed advance key is a skip this frame: the frame rate is unlimited.
  Step(0, TEV_KEY_RETURN);
  EXPECT_EQ(tev::g_system->params.frameRate, -1);
}

}  // namespace
