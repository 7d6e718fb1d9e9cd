// A fixture that runs assembled scripts through the interpreter loop frame by
// frame: the engine state exists (for its input block, frame clock and random
// table), the clock is fake, and tests inject input by setting the engine's
// input block before a frame. Test commands are bound in place of the wait
// commands (group 0x07) and the table is restored afterwards.
#pragma once

#include <functional>

#include "core/engine_state.h"
#include "core/random_table.h"
#include "script/save_buffer.h"
#include "script/command_group_table.h"
#include "script/script_loop.h"
#include "script/script_runtime.h"
#include "script/script_fixture.h"
#include "support/frame_input.h"
#include "sys/clock.h"
#include "text/message_window.h"

// Codes the tests bind their own handlers to, by the names the assembler
// knows them by.
inline constexpr adv::Command TestWait = adv::Command::wait;  // waits that many frames
inline constexpr adv::Command TestFail = adv::Command::wait_click;  // returns 0
inline constexpr adv::Command TestPoint = adv::Command::wait_sync_begin;  // pushes a script point, yields
inline constexpr adv::Command TestYield = adv::Command::wait_frame;  // yields for this frame
inline constexpr adv::Command TestRecord = adv::Command::wait_clear;  // calls the test's hook
inline constexpr adv::Command TestRecordTwo = adv::Command::wait_click_no_anim;  // calls the test's second hook

class ScriptLoopTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(engine_.StartState());
    sys::clockInstallFake(1000);
    TevUpdateTime();
    adv::AdvScriptContextIdSet(adv::ContextMain);
    adv::AdvScriptFrameHookSet(nullptr);
    adv::ClickSkipAllowed = 0;
    adv::ClickSkipBits = 0;
    adv::ClickSkipEnable = 1;
    adv::AdvSaveStateClear(ctx_);  // no load-after label, as the script load leaves it
    s_record = nullptr;
    s_recordTwo = nullptr;
    s_waitCalls = 0;
    s_waitLeft = 0;
    checkCalls_ = false;
    TestCommandBind(TestWait, Wait);
    TestCommandBind(TestFail, [](adv::ScriptContext*) { return 0; });
    TestCommandBind(TestPoint, [](adv::ScriptContext* ctx) {
      adv::AdvScriptPointPush();
      ctx->code.yield = 1;
      return 1;
    });
    TestCommandBind(TestYield, [](adv::ScriptContext* ctx) {
      ctx->code.yield = 1;
      return 1;
    });
    TestCommandBind(TestRecord, [](adv::ScriptContext* ctx) {
      if (s_record) s_record(ctx);
      return 1;
    });
    TestCommandBind(TestRecordTwo, [](adv::ScriptContext* ctx) {
      if (s_recordTwo) s_recordTwo(ctx);
      return 1;
    });
  }

  void TearDown() override {
    adv::AdvCommandGroupTableInit();
    adv::AdvScriptFrameHookSet(nullptr);
    adv::AdvScriptContextIdSet(adv::ContextMain);
    tev::RandomTableRelease();
    sys::clockRemoveFake();
    s_record = nullptr;
    s_recordTwo = nullptr;
    ScriptTest::TearDown();
  }

  // One frame: the frame clock, the script tick, then this frame's input is
  // gone (as the engine's next input update would leave it without keys).
  void Frame(uint32_t advanceMs = 16) {
    sys::clockAdvance(advanceMs);
    TevUpdateTime();
    adv::AdvScriptStep(ctx_);
    testing_support::ClearFrameInput();
  }

  // wait(frames): takes its argument on the first call, then rewinds and
  // yields until the frames have passed (not during a fast-forward).
  static int32_t Wait(adv::ScriptContext* ctx) {
    ++s_waitCalls;
    if (s_waitLeft == 0) s_waitLeft = adv::AdvStackPop(ctx);
    if (--s_waitLeft > 0 && adv::AdvCommandRewind()) {
      ctx->code.yield = 1;
    } else {
      s_waitLeft = 0;
    }
    return 1;
  }

  static inline std::function<void(adv::ScriptContext*)> s_record;
  static inline std::function<void(adv::ScriptContext*)> s_recordTwo;
  static inline int s_waitCalls = 0;
  static inline int32_t s_waitLeft = 0;
};
