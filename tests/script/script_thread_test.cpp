// The script thread (group 0x15) and script messages (group 0x17), run
// through the script tick frame by frame.
#include "script/script_thread.h"

#include "script/script_messages.h"
#include "script/script_loop_fixture.h"

namespace {

TEST_F(ScriptLoopTest, ScriptThreadRunsBeforeTheMainScriptEachFrame) {
  Load(R"(
      create_thread(thread)
    main:
      add r2, 1
      get_script_thread_id() -> r5
      wait_frame()
      jmp main
    thread:
      mov r3, r2          ; what the main script has done so far
      add r1, 1
      get_script_thread_id() -> r4
      ret
  )");
  Frame();
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Reg(1), 0);  // created by the main script: it runs from the next frame
  for (int frame = 2; frame <= 5; ++frame) {
    Frame();
    EXPECT_EQ(Reg(1), frame - 1);
    EXPECT_EQ(Reg(3), frame - 1);  // ran before this frame's main script
    EXPECT_EQ(Reg(2), frame);
  }
  EXPECT_EQ(Reg(4), adv::ContextScriptThread);
  EXPECT_EQ(Reg(5), adv::ContextMain);
  EXPECT_EQ(ctx_->scriptThread.activeDepth, 0);
}

TEST_F(ScriptLoopTest, ThreadThatYieldsStaysActiveAndIsNotEnteredAgain) {
  Load(R"(
      create_thread(thread)
      wait_frame()
    thread:
      add r1, 1
      wait_frame()
      add r1, 10
      wait_frame()
  )");
  Frame();
  // The thread enters and yields inside; the main script's run of the same
  // frame goes on from where the PC stands, in the thread's code.
  Frame();
  EXPECT_EQ(Reg(1), 11);
  EXPECT_EQ(ctx_->scriptThread.activeDepth, 1);
  Frame();  // not entered again
  EXPECT_EQ(Reg(1), 11);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 1);
}

TEST_F(ScriptLoopTest, ThreadCallIsSeenInsideTheThreadOnly) {
  Load(R"(
      create_thread(thread)
      wait_clear()
      wait_frame()
      wait_frame()
    thread:
      wait_click_no_anim()
      ret
  )");
  std::vector<int32_t> seen;
  s_record = [&](adv::ScriptContext*) { seen.push_back(adv::AdvIsThreadCall()); };
  s_recordTwo = [&](adv::ScriptContext*) { seen.push_back(10 + adv::AdvIsThreadCall()); };
  Frame();
  Frame();
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 11}));
}

TEST_F(ScriptLoopTest, ThreadEndedInsideItselfCanBeCreatedAgain) {
  Load(R"(
      create_thread(first)
      wait_frame()
      wait_frame()
      create_thread(second)
    main:
      wait_frame()
      jmp main
    first:
      add r1, 1
      exit_thread()
      ret
    second:
      add r2, 1
      ret
  )");
  for (int frame = 0; frame < 5; ++frame) Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(ctx_->scriptThread.activeDepth, 0);
  EXPECT_EQ(Reg(2), 2);  // entered in frames 4 and 5
}

TEST_F(ScriptLoopTest, ThreadCommandsKeepTheirWords) {
  Load(R"(
      create_thread(thread)
      enable_thread(0) -> r1
      get_thread() -> r2
      enable_thread(0) -> r3
      wait_frame()
      wait_frame()
    thread@5:
      add r4, 1
      ret
  )");
  Frame();
  Frame();
  EXPECT_EQ(Reg(1), 1);  // enabled right after create_thread
  EXPECT_EQ(Reg(2), 5);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(Reg(4), 0);  // a disabled thread does not run
  EXPECT_EQ(ctx_->scriptThread.created, 1);
}

TEST_F(ScriptLoopTest, ExitThreadClearsTheThread) {
  Load("create_thread(t)\n exit_thread()\n wait_frame()\n wait_frame()\nt:\n add r1, 1\n ret");
  Frame();
  Frame();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->scriptThread.created, 0);
  EXPECT_EQ(ctx_->scriptThread.entryOffset, 0);
}

TEST_F(ScriptLoopTest, MessageCallsItsHandlerWhichReadsTheLowestSlotFirst) {
  Load(R"(
      create_message(handler)
    main:
      wait_frame()
      add r9, 1
      jmp main
    handler:
      get_message() -> r1
      get_message_param(r1) -> r4
      get_message() -> r2
      get_message() -> r3
      get_message_param(7) -> r5
      get_message_param(9) -> r6
      ret
  )");
  Frame();
  EXPECT_EQ(adv::AdvMessageDispatch(ctx_), 0);  // nothing posted
  adv::AdvMessagePost(6, 60);
  adv::AdvMessagePost(3, 30);
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvMessageDispatch(ctx_), 1);
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(4), 30);
  EXPECT_EQ(Reg(2), 6);
  EXPECT_EQ(Reg(3), -1);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(Reg(6), 0);  // a slot outside 0-7 gives 0
  EXPECT_NE(capture.text().find("slot 9 is outside 0-7"), std::string::npos);
  EXPECT_EQ(ctx_->messagePosted, 0);
  EXPECT_EQ(Reg(9), 0);  // the handler's ret ends the run; the script resumes next frame
  Frame();
  EXPECT_EQ(Reg(9), 1);
}

TEST_F(ScriptLoopTest, MessagesWaitForAHandlerLabel) {
  Load("create_message(0)\n wait_frame()");
  Frame();
  adv::AdvMessagePost(1, 0);
  EXPECT_EQ(adv::AdvMessageDispatch(ctx_), 0);
  EXPECT_EQ(ctx_->messagePosted, 1);
  testing_support::DebugOutputCapture capture;
  adv::AdvMessagePost(8, 1);
  adv::AdvMessagePost(-1, 1);
  EXPECT_NE(capture.text().find("slot 8 is outside 0-7"), std::string::npos);
  EXPECT_NE(capture.text().find("slot -1 is outside 0-7"), std::string::npos);
}

TEST_F(ScriptLoopTest, CreateMessageClearsThePendingSlots) {
  Load("wait_frame()\n create_message(h)\n get_message() -> r1\n wait_frame()\nh:\n ret");
  Frame();
  adv::AdvMessagePost(2, 5);
  Frame();
  EXPECT_EQ(Reg(1), -1);
  EXPECT_EQ(ctx_->messagePosted, 0);
  EXPECT_NE(ctx_->messageHandlerLabel, 0);
}

}  // namespace
