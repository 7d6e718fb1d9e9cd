// The script runtime: the reset and release, the layer operation queue, the
// frame hook and the work-thread job base.
#include <atomic>
#include <thread>

#include "script/script_messages.h"
#include "script/thread_base_worker.h"
#include "script/script_loop_fixture.h"

namespace {

// Checks that a script reset clears the runtime's transient state and lists while keeping code
// position, handler label and memories, and that an uninit releases code, tables and lists. Layer
// operations are queued into the return list, counted and read by kind, then freed by the reset. A
// small worker shows the work-thread job base handing a result across threads once its done flag
// is set.
TEST_F(ScriptLoopTest, ResetClearsTheRuntimeButKeepsHandlerLabelPcAndMemories) {
  Load(R"(
      create_thread(t)
      create_message(h)
      mov temp[r0], 7
      push 1
      wait_sync_begin()
    t:
    h:
      ret
  )");
  // This one frame runs the whole prologue: the thread and handler are created, temp[0] becomes 7,
  // 1 stays on the value stack and wait_sync_begin pushes a script point and yields.
  Frame();
  adv::AdvMessagePost(4, 1);
  ctx_->skipMode = 1;
  ctx_->sceneSkip = 1;
  ctx_->skipKeyCapture = 1;
  adv::ClickSkipAllowed = 1;
  adv::ClickSkipBits = 8;
  adv::ClickSkipEnable = 0;
  adv::AdvReturnPush(ctx_, adv::ListReturn, 12, adv::ReturnPlain);
  uint32_t pc = ctx_->code.pc;
  int32_t handler = ctx_->messageHandlerLabel;

  adv::AdvScriptReset(ctx_);

  EXPECT_EQ(ctx_->code.pc, pc);
  EXPECT_EQ(ctx_->messageHandlerLabel, handler);
  EXPECT_EQ(ctx_->tempMemory[0], 7);
  EXPECT_EQ(ctx_->scriptThread.created, 0);
  EXPECT_EQ(ctx_->messagePosted, 0);
  EXPECT_EQ(ctx_->messageSlots[4][0], 0);
  EXPECT_EQ(ctx_->code.scriptPointCount, 0);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_EQ(ctx_->skipMode, 0);
  EXPECT_EQ(ctx_->sceneSkip, 0);
  EXPECT_EQ(ctx_->skipKeyCapture, 0);
  EXPECT_EQ(adv::ClickSkipAllowed, 0);
  EXPECT_EQ(adv::ClickSkipBits, 0);
  EXPECT_EQ(adv::ClickSkipEnable, 1);
  EXPECT_EQ(ctx_->returnList->next, nullptr);
}

TEST_F(ScriptLoopTest, LayerOperationsQueueInCallOrderAndTheResetFreesThem) {
  Load("nop");
  // Counted after Load, so the reset must bring the count back to exactly this.
  int32_t blocks = TevGetAllocCount();
  for (uint32_t i = 1; i <= 3; ++i) {
    adv::PendingLayerOp op{};
    op.code = 0x030000 + i;
    op.params[9] = i;
    ASSERT_EQ(adv::AdvLayerOpQueue(&op), 1);
  }
  adv::AdvReturnPush(ctx_, adv::ListReturn, 12, adv::ReturnPlain);  // return entries go in front
  ASSERT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListLayerOp), 3);
  for (uint32_t i = 0; i < 3; ++i) {
    // Indexing by kind skips the return entry in front, so index 0 is still the first queued
    // operation.
    auto* op = reinterpret_cast<adv::PendingLayerOp*>(TevListGetData(ctx_->returnList, adv::ListLayerOp, i));
    EXPECT_EQ(op->code, 0x030001 + i);
    EXPECT_EQ(op->params[9], i + 1);
    EXPECT_EQ(op->params[0], 0u);
  }
  adv::AdvScriptReset(ctx_);
  EXPECT_EQ(ctx_->returnList->next, nullptr);
  EXPECT_EQ(TevGetAllocCount(), blocks);
}

TEST_F(ScriptLoopTest, UninitReleasesTheScriptAndItsLists) {
  Load("nop");
  int32_t blocks = TevGetAllocCount();
  adv::AdvReturnPush(ctx_, adv::ListReturn, 12, adv::ReturnPlain);
  ctx_->openDataFiles = TevListCreate();
  adv::AdvScriptUninit(ctx_);
  EXPECT_EQ(ctx_->code.code, nullptr);
  EXPECT_EQ(ctx_->code.codeSize, 0u);
  EXPECT_EQ(ctx_->returnList, nullptr);
  EXPECT_EQ(ctx_->openDataFiles, nullptr);
  for (int table = 0; table < adv::TableFileCount; ++table) EXPECT_EQ(ctx_->tables.buffer[table], nullptr);
  // The script's code and tables and the return list's entry were counted.
  EXPECT_LT(TevGetAllocCount(), blocks);
  ctx_->returnList = TevListCreate();  // for the fixture's tear-down
}

// A job that stores its result on another thread, as the voice loader does.
class SquareWorker : public adv::ThreadBaseWorker {
 public:
  void Run() override {
    // Reset comes first so a rerun never shows a stale result; SetDone last makes the stored
    // result visible to the waiting thread.
    Reset();
    SetResult(*static_cast<int32_t*>(GetJob()) * *static_cast<int32_t*>(GetJob()));
    SetDone(true);
  }
};

TEST(ThreadBaseWorker, ResultIsSeenOnceTheJobIsDone) {
  SquareWorker worker;
  int32_t value = 12;
  worker.SetJob(&value);
  EXPECT_FALSE(worker.IsDone());
  std::thread work([&] { worker.Run(); });
  while (!worker.IsDone()) std::this_thread::yield();
  EXPECT_EQ(worker.GetResult(), 144);
  work.join();
  // Reset clears the done flag and result but keeps the job pointer set by SetJob.
  worker.Reset();
  EXPECT_FALSE(worker.IsDone());
  EXPECT_EQ(worker.GetResult(), 0);
  EXPECT_EQ(worker.GetJob(), &value);
}

}  // namespace
