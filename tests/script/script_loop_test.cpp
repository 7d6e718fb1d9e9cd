// The interpreter loop and the script tick, run frame by frame on assembled
// scripts: waiting commands, fast-forwards, failing handlers, script points,
// the frame hook, the end of the code, a history skip reaching its target,
// the buttons' dead time, and the stop after a termination request.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "script/script_loop_fixture.h"
#include "sys/process.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

TEST_F(ScriptLoopTest, WaitingCommandRunsAgainNextFrameWithoutTakingItsArgumentsTwice) {
  Load("push 99\n wait(3)\n pop r1\n add r2, 1");
  DebugOutputCapture capture;
  Frame();
  Frame();
  EXPECT_EQ(s_waitCalls, 2);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(ctx_->valueStackIndex, 1);  // 99 is still there
  Frame();
  EXPECT_EQ(s_waitCalls, 3);
  EXPECT_EQ(Reg(1), 99);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_EQ(capture.text().find("not stack"), std::string::npos);
}

// How the skip state decides whether a waiting command waits.
struct SkipCase {
  const char* name;
  void (*set)(adv::ScriptContext* ctx);
  bool waits;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class FastForwardTest : public ScriptLoopTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(FastForwardTest, WaitsOnlyOutsideAFastForward) {
  // wait_frame yields without rewinding: a fast-forward ignores that yield too.
  Load("wait(1000)\n mov r1, 1\n wait_frame()\n mov r2, 2");
  GetParam().set(ctx_);
  Frame();
  EXPECT_EQ(s_waitCalls, 1);
  EXPECT_EQ(Reg(1), GetParam().waits ? 0 : 1);
  EXPECT_EQ(Reg(2), GetParam().waits ? 0 : 2);
}

const SkipCase SkipCases[] = {
    {"nothing", [](adv::ScriptContext*) {}, true},
    // Skip mode and Control make waits end by themselves, but do not rewind-skip.
    {"skip_mode", [](adv::ScriptContext* ctx) { ctx->skipMode = 1; }, true},
    {"control_held", [](adv::ScriptContext*) { testing_support::SetFrameInput({.keyOn = TEV_KEY_CONTROL}); }, true},
    {"scene_skip", [](adv::ScriptContext* ctx) { ctx->sceneSkip = 1; }, false},
    {"history_skip",
     [](adv::ScriptContext* ctx) {
       ctx->historySkip = 1;
       ctx->historySkipTarget = 0x7FFFFF00;  // never reached
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Skips, FastForwardTest, ::testing::ValuesIn(SkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptLoopTest, FailingCommandIsLoggedAndTheNextInstructionRuns) {
  // The second call names no command: an empty entry.
  Load("wait_click()\n mov r1, 5\n call 0x12000A, r0\n mov r2, 6");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 5);
  EXPECT_EQ(Reg(2), 6);
  std::string error = sys::cp932("内部エラー");
  // A listed command is named after its code; a code that names none is not.
  EXPECT_NE(capture.text().find("[24]" + error + " code = [0x00070001] wait_click\n"), std::string::npos)
      << capture.text();
  EXPECT_NE(capture.text().find("[48]" + error + " code = [0x0012000A]\n"), std::string::npos) << capture.text();
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(ScriptLoopTest, UnbuiltCommandSaysSoOnceAndOnlyACodeNamingNothingIsAnInternalError) {
  adv::AdvCommandGroupTableInit();  // the not-available lines are written again
  // Two built commands stand for unbuilt ones: their handlers are taken away.
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::action_run, nullptr));
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::action_clear, nullptr));
  Load("action_run()\n action_run()\n add r1, 1\n action_clear()\n call 0x12000A, r0\n add r1, 1\n"
       " action_run()\n add r1, 1");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 3);
  const std::string text = capture.text();
  EXPECT_EQ(Count(text, "action_run: not available yet\n"), 1u) << text;
  EXPECT_EQ(Count(text, "action_clear: not available yet\n"), 1u) << text;
  const std::string error = sys::cp932("内部エラー");
  EXPECT_EQ(Count(text, error), 1u) << text;
  EXPECT_NE(text.find(error + " code = [0x0012000A]"), std::string::npos) << text;
  adv::AdvCommandGroupTableInit();
}

TEST_F(ScriptLoopTest, WordOutsideGroupOneIsLoggedAndSkipped) {
  Load(".word 0x00020000\n mov r1, 1");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 1);
  std::string expected = "[16]" + std::string(sys::cp932("内部コマンドエラー1")) + " code = [0x00020000]";
  EXPECT_NE(capture.text().find(expected), std::string::npos) << capture.text();
}

TEST_F(ScriptLoopTest, ScriptPointStopsTheLoopUntilItIsPopped) {
  Load("wait_sync_begin()\n add r1, 1\n wait_frame()\n add r1, 1");
  Frame();
  ASSERT_EQ(ctx_->code.scriptPointCount, 1);
  uint32_t point = ctx_->code.scriptPoints[0];
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    EXPECT_EQ(Reg(1), 0);
    EXPECT_EQ(ctx_->code.pc, point);
  }
  EXPECT_EQ(adv::AdvScriptPointPop(), point);
  Frame();
  EXPECT_EQ(Reg(1), 1);
  Frame();
  EXPECT_EQ(Reg(1), 2);
}

TEST_F(ScriptLoopTest, ThirtyThirdScriptPointIsRefused) {
  Load("nop");
  DebugOutputCapture capture;
  for (uint32_t i = 0; i < adv::ScriptPointCount; ++i) {
    ctx_->code.pc = 100 + 4 * i;
    EXPECT_EQ(adv::AdvScriptPointPush(), static_cast<int32_t>(100 + 4 * i));
  }
  EXPECT_EQ(capture.text().find("script point push stack over"), std::string::npos);
  ctx_->code.pc = 999;
  EXPECT_EQ(adv::AdvScriptPointPush(), -1);
  EXPECT_NE(capture.text().find("[999]script point push stack over"), std::string::npos);
  EXPECT_EQ(ctx_->code.scriptPointCount, adv::ScriptPointCount);
  for (int32_t i = adv::ScriptPointCount - 1; i >= 0; --i)
    EXPECT_EQ(adv::AdvScriptPointPop(), static_cast<uint32_t>(100 + 4 * i));
  EXPECT_EQ(adv::AdvScriptPointPop(), 0u);
  EXPECT_NE(capture.text().find("[999]script point pop stack none"), std::string::npos);
}

TEST_F(ScriptLoopTest, ScriptPointsAreNeitherPushedNorPoppedDuringAFastForward) {
  Load("nop");
  ctx_->code.pc = 40;
  ASSERT_EQ(adv::AdvScriptPointPush(), 40);
  ctx_->sceneSkip = 1;
  EXPECT_EQ(adv::AdvScriptPointPush(), 0);
  EXPECT_EQ(adv::AdvScriptPointPop(), 0u);
  EXPECT_EQ(ctx_->code.scriptPointCount, 1);
  EXPECT_EQ(adv::AdvCommandRewind(), 0);
  EXPECT_EQ(ctx_->code.pc, 40u);
}

TEST_F(ScriptLoopTest, EndOfTheCodeStopsWithoutError) {
  Load("mov r1, 1");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  Frame();
  EXPECT_EQ(adv::AdvScriptRun(ctx_), 1);
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(capture.text().find("code fetch outside"), std::string::npos);
  EXPECT_EQ(capture.text().find(sys::cp932("エラー")), std::string::npos);
}

// Where the PC stands when the loop starts: past the end, unaligned, or
// before a cut-off word. The loop reads only whole words inside the code and
// stops at its end.
struct BoundsCase {
  const char* name;
  std::vector<uint8_t> extra;  // bytes appended to the code
  int64_t pcFromEnd;           // the PC relative to the code size
  const char* logged;          // expected on the debugger output, or ""
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class LoopBoundsTest : public ScriptLoopTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(LoopBoundsTest, StopsAtTheEndOfTheCode) {
  const BoundsCase& c = GetParam();
  scriptasm::AssembleResult result = scriptasm::Assemble("mov r1, 1\n mov r2, 2\n mov r3, 3", {});
  ASSERT_TRUE(result.ok) << result.errors;
  result.files.script.insert(result.files.script.end(), c.extra.begin(), c.extra.end());
  Install(result.files);
  ctx_->code.pc = static_cast<uint32_t>(ctx_->code.codeSize + c.pcFromEnd);
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  if (*c.logged) {
    EXPECT_NE(capture.text().find(c.logged), std::string::npos) << capture.text();
  }
}

const BoundsCase BoundsCases[] = {
    {"past_the_end", {}, 4000, "code fetch outside the script"},
    {"half_word_left", {0x11, 0x11}, -2, "code fetch outside the script"},
    {"unaligned_inside", {}, -34, "code fetch outside the script"},
    // A mov word without its two operand words.
    {"cut_off_instruction", {0x01, 0x00, 0x01, 0x00}, -4, "cut off"},
};

INSTANTIATE_TEST_SUITE_P(Pc, LoopBoundsTest, ::testing::ValuesIn(BoundsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptLoopTest, JumpPastTheEndStopsTheLoop) {
  Load(".label far = 4000\n jmp far\n mov r1, 1");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  EXPECT_NE(capture.text().find("code fetch outside the script"), std::string::npos);
}

void CountHook(adv::ScriptContext* ctx) { ++ctx->registers[100]; }

TEST_F(ScriptLoopTest, FrameHookStandsInForTheScriptTick) {
  Load("add r1, 1\n wait_frame()\n add r1, 1");
  adv::AdvScriptFrameHookSet(CountHook);
  Frame();
  Frame();
  EXPECT_EQ(Reg(100), 2);
  EXPECT_EQ(Reg(1), 0);
  adv::AdvScriptFrameHookSet(nullptr);
  Frame();
  EXPECT_EQ(Reg(1), 1);
}

TEST_F(ScriptLoopTest, FrameHookSetDuringAFastForwardIsReportedAndEndsTheLoop) {
  Load("wait_clear()\n add r1, 1");
  s_record = [](adv::ScriptContext*) { adv::AdvScriptFrameHookSet(CountHook); };
  ctx_->sceneSkip = 1;
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvScriptRun(ctx_), 1);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->code.running, 0);
  EXPECT_NE(capture.text().find(sys::cp932("★エラー スキップ中に非同期関数が動作しています!!!")), std::string::npos);
  Frame();
  EXPECT_EQ(Reg(100), 1);  // the hook runs from the next frame on
}

TEST_F(ScriptLoopTest, HistorySkipEndsAtItsTarget) {
  Load("mov r1, 1\n wait_frame()\n mov r2, 2\n mov r3, 3");
  ctx_->historySkip = 1;
  ctx_->historySkipTarget = 32;  // [32, 44) holds the third instruction, at 36
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 1);  // the fast-forward ignored wait_frame's yield
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(ctx_->historySkip, 0);
  EXPECT_EQ(ctx_->code.pc, 36u);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 100u);
  // The show operation of the black cover on layer 65 ran at once. Without a
  // renderer here no cover could be made, so the run found the layer empty.
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListLayerOp), 0);
  EXPECT_NE(capture.text().find("drawlayer = 65"), std::string::npos) << capture.text();
  Frame();
  EXPECT_EQ(Reg(2), 2);
  EXPECT_EQ(Reg(3), 3);
}

TEST_F(ScriptLoopTest, ButtonDeadTimeEndsOnceItHasPassed) {
  Load("nop");
  adv::AdvButtonDeadTimeStart(ctx_, 100);
  Frame(99);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 100u);
  Frame(1);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);
  // An endless lock (-1) does not pass.
  adv::AdvButtonDeadTimeStart(ctx_, 0xFFFFFFFFu);
  Frame(100000);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0xFFFFFFFFu);
}

TEST_F(ScriptLoopTest, RunSkipFlagRunsTheMainScript) {
  Load("add r1, 1\n wait_frame()\n add r1, 1");
  ctx_->buttonSystem.bRunSkip = 1;
  Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(adv::AdvScriptContextIdGet(), adv::ContextMain);
}

TEST_F(ScriptLoopTest, NestedRunKeepsTheOuterLoopRunning) {
  // wait_clear runs the loop again inside the command, as scene_skip does.
  Load("wait_clear()\n add r1, 1\n wait_frame()\n add r1, 10");
  int32_t runningInside = -1;
  s_record = [&](adv::ScriptContext* ctx) {
    adv::AdvScriptRun(ctx);
    runningInside = ctx->code.running;
  };
  Frame();
  EXPECT_EQ(runningInside, 1);
  EXPECT_EQ(ctx_->code.running, 0);
  EXPECT_EQ(Reg(1), 1);
}

// A termination request that comes while a command runs (as one comes while
// the command's box is up, and closes it with its default answer) stops the
// script right after that command: neither the instructions after it, which
// would act on the answer, nor any later command run, in this frame or the
// next, with either loop. Each loop in a child process of its own: the
// request stays with the process.
TEST_F(ScriptLoopTest, ATerminationRequestDuringACommandStopsTheScriptRightAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const adv::ScriptLoopKind kind : {adv::ScriptLoopKind::Checked, adv::ScriptLoopKind::PreDecoded}) {
    SCOPED_TRACE(kind == adv::ScriptLoopKind::Checked ? "checked loop" : "translated loop");
    EXPECT_EXIT(
        {
          adv::AdvScriptLoopKindSet(kind);
          sys::catchTerminationSignals();
          Load("mov r1, 1\n wait_clear()\n mov r2, 2\n wait_clear()\n mov r3, 3");
          static int calls = 0;
          s_record = [](adv::ScriptContext*) {
            if (++calls == 1) std::raise(SIGTERM);
          };
          Frame();
          Frame();
          std::fprintf(stderr, "commands %d, r1 %d, r2 %d, r3 %d\n", calls, Reg(1), Reg(2), Reg(3));
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "commands 1, r1 1, r2 0, r3 0");
  }
}

// An end at once that begins while a command runs (another thread ends the
// game: the display is lost, say) holds the thread that runs the script
// before its next command: the end's writer, given the time a command call
// takes many times over, sees no second command, with either loop. Each loop in a child process of
// its own, which the end ends with exit code 0.
TEST_F(ScriptLoopTest, AnEndAtOnceHoldsTheScriptBeforeItsNextCommand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const adv::ScriptLoopKind kind : {adv::ScriptLoopKind::Checked, adv::ScriptLoopKind::PreDecoded}) {
    SCOPED_TRACE(kind == adv::ScriptLoopKind::Checked ? "checked loop" : "translated loop");
    EXPECT_EXIT(
        {
          adv::AdvScriptLoopKindSet(kind);
          Load("mov r1, 1\n wait_clear()\n mov r2, 2\n wait_clear()\n mov r3, 3\n wait_clear()");
          static std::atomic<int> calls{0};
          sys::setEndAtOnceWriter([] {
            const auto start = std::chrono::steady_clock::now();
            while (calls.load() < 2 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::fprintf(stderr, "commands %d\n", calls.load());
            std::fflush(stderr);
          });
          s_record = [](adv::ScriptContext*) {
            if (calls.fetch_add(1) > 0) return;
            std::thread([] { sys::endAtOnce("the display went"); }).detach();
            while (!sys::endingAtOnce()) std::this_thread::yield();
          };
          Frame();
          Frame();
          std::fprintf(stderr, "the script went on\n");
          std::fflush(stderr);
          std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "the display went; the game ends at once\ncommands 1\n");
  }
}

}  // namespace
