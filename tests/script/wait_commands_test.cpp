// The wait commands through the interpreter loop, frame by frame on a fake
// clock: how long each wait holds the script and what ends it.
#include <gtest/gtest.h>

#include <string>

#include "core/random_table.h"
#include "format/command_table.h"
#include "script/command_group_table.h"
#include "script/script_fixture.h"
#include "script/script_loop.h"
#include "script/script_runtime.h"
#include "support/capture.h"
#include "support/frame_input.h"
#include "sys/clock.h"
#include "text/message_window.h"

namespace {

using testing_support::DebugOutputCapture;

class WaitTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(engine_.StartState());
    Start(1000);
  }

  void TearDown() override {
    adv::AdvScriptContextIdSet(adv::ContextMain);
    tev::RandomTableRelease();
    sys::clockRemoveFake();
    ScriptTest::TearDown();
  }

  void Start(uint32_t clock) {
    sys::clockInstallFake(clock);
    TevUpdateTime();
    adv::AdvScriptContextIdSet(adv::ContextMain);
    adv::AdvScriptFrameHookSet(nullptr);
    adv::ClickSkipAllowed = 0;
    adv::ClickSkipBits = 0;
    adv::ClickSkipEnable = 1;
  }

  void Frame(uint32_t advanceMs = 16) {
    sys::clockAdvance(advanceMs);
    TevUpdateTime();
    adv::AdvScriptStep(ctx_);
    testing_support::ClearFrameInput();
  }

  // Runs frames until register 1 is nonzero; the milliseconds that took, or
  // -1 when it did not happen within limitMs.
  int64_t MsUntilDone(uint32_t limitMs, uint32_t frameMs = 16) {
    const uint32_t begin = sys::timeMs();
    while (Reg(1) == 0) {
      if (sys::timeMs() - begin > limitMs) return -1;
      Frame(frameMs);
    }
    return sys::timeMs() - begin;
  }

  int32_t Call(adv::Command command) {
    ctx_->code.currentCommand = adv::CommandCodeOf(command);
    ctx_->resultRegister = 9;
    adv::AdvCommandHandlerFind(ctx_->code.currentCommand)(ctx_);
    return ctx_->registers[9];
  }
};

// How long "wait(skippable, duration)" then "add r1, 1" holds the script,
// frames of 16 ms. The wait starts in the first frame, ends in the first
// frame at least its duration later (every call yields), and the script goes
// on in the frame after that: duration (at least 1 ms) rounded up to frames,
// plus two frames.
struct WaitCase {
  const char* name;
  uint32_t clock;  // the fake clock at the start
  int32_t duration;
  int64_t least, most;  // milliseconds until r1 is set
};

TEST_F(WaitTest, WaitHoldsForItsDuration) {
  const WaitCase cases[] = {
      {"0 lasts one frame", 1000, 0, 48, 48},
      {"1 ms lasts one frame", 1000, 1, 48, 48},
      {"500 ms", 1000, 500, 500 + 32, 500 + 48},
      {"across the clock's wrap", 0xFFFFFF00u, 1000, 1000 + 32, 1000 + 48},
  };
  for (const WaitCase& c : cases) {
    Start(c.clock);
    Load("wait(0, " + std::to_string(c.duration) + ")\n add r1, 1\n end");
    const int64_t ms = MsUntilDone(10000);
    EXPECT_GE(ms, c.least) << c.name;
    EXPECT_LE(ms, c.most) << c.name;
    adv::AdvScriptReset(ctx_);
    adv::AdvScriptFilesFree(ctx_);
  }
}

TEST_F(WaitTest, EndlessSkippableWaitEndsAtTheFirstSkipBitOnly) {
  Load("wait(1, -1)\n add r1, 1\n wait(0, -1)\n add r2, 1\n end");
  for (int frame = 0; frame < 5; ++frame) Frame(60000);
  EXPECT_EQ(Reg(1), 0) << "no time ends it";
  ctx_->skipMode = 1;
  Frame(0);
  EXPECT_EQ(ctx_->waitState.duration, 0) << "ended in the frame of the skip bit";
  Frame(0);
  EXPECT_EQ(Reg(1), 1);
  // A wait that is not skippable holds on through skip mode.
  for (int frame = 0; frame < 5; ++frame) Frame(60000);
  EXPECT_EQ(Reg(2), 0);
}

TEST_F(WaitTest, WaitClearEndsTheRunningWaitAndIsReported) {
  Load("wait(0, 100000)\n add r1, 1\n end");
  Frame();
  Frame();
  ASSERT_EQ(Reg(1), 0);
  EXPECT_EQ(Call(adv::Command::wait_get_time), 100000);
  // A handler clears the wait from outside.
  Call(adv::Command::wait_clear);
  EXPECT_EQ(Call(adv::Command::wait_is_clear), 1);
  EXPECT_EQ(Call(adv::Command::wait_get_time), 0);
  Frame(0);
  EXPECT_EQ(Call(adv::Command::wait_is_clear), 0) << "the interrupted wait's next call consumes the flag";
  Frame(0);
  EXPECT_EQ(Reg(1), 1) << "and the script goes on";
}

TEST_F(WaitTest, SyncWaitCountsFromItsMark) {
  Load("wait_sync_begin()\n wait(0, 300)\n wait_sync(1000)\n add r1, 1\n end");
  Frame(0);  // the mark: now
  const uint32_t mark = sys::timeMs();
  const int64_t ms = MsUntilDone(10000, 10);
  ASSERT_GE(ms, 0);
  // The 300 ms wait is part of the 1000: the sync wait itself lasts about 700.
  EXPECT_GE(sys::timeMs() - mark, 1000u);
  EXPECT_LE(sys::timeMs() - mark, 1000u + 20);
}

TEST_F(WaitTest, WaitTimePushParksTheRunningWait) {
  Load("wait(0, 1000)\n add r1, 1\n end");
  Frame();
  Call(adv::Command::wait_time_push);
  EXPECT_EQ(ctx_->waitState.duration, 0);
  EXPECT_EQ(ctx_->waitState.pushedDuration, 1000);
  Call(adv::Command::wait_time_pop);
  EXPECT_EQ(ctx_->waitState.duration, 1000);
  EXPECT_EQ(ctx_->waitState.pushedFlag, 0);
  EXPECT_GE(MsUntilDone(5000), 1000 - 16);
}

TEST_F(WaitTest, ScriptThreadMayNotWait) {
  Load("wait(0, 100000)\n add r1, 1\n end");
  adv::AdvReturnPush(ctx_, adv::ListReturn, 0, adv::ReturnThread);  // running as the script thread
  DebugOutputCapture capture;
  Frame();
  Frame();
  EXPECT_NE(capture.text().find("** error wait method from thread call 100000, 0"), std::string::npos)
      << capture.text();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(ctx_->waitState.duration, 0);
}

// During scene skip every wait finishes in the frame it is reached: the PC is
// never stepped back, so no time needs to pass.
TEST_F(WaitTest, SceneSkipNeverRewinds) {
  Load("wait(0, 100000)\n wait_click_no_anim(100000)\n wait_sync_begin()\n wait_sync(100000)\n"
       " wait_frame()\n add r1, 1\n end");
  ctx_->sceneSkip = 1;
  uint32_t lastPc = ctx_->code.pc;
  for (int frame = 0; frame < 10 && Reg(1) == 0; ++frame) {
    Frame(0);
    EXPECT_GT(ctx_->code.pc, lastPc) << "frame " << frame;
    lastPc = ctx_->code.pc;
  }
  EXPECT_EQ(Reg(1), 1);
}

TEST_F(WaitTest, WaitClickNoAnimEndsOnTimeOrSkip) {
  Load("wait_click_no_anim(200)\n add r1, 1\n wait_click_no_anim(-1)\n add r2, 1\n end");
  const int64_t ms = MsUntilDone(5000);
  EXPECT_GE(ms, 200 + 32);
  EXPECT_LE(ms, 200 + 48);
  for (int frame = 0; frame < 5; ++frame) Frame(60000);
  EXPECT_EQ(Reg(2), 0);
  ctx_->skipMode = 1;
  Frame(0);
  Frame(0);
  EXPECT_EQ(Reg(2), 1);
}

}  // namespace
