// Work-thread mode: the interpreter moves to the engine's work thread from
// work_thread_begin to work_thread_end, and back. Run once through the whole
// engine (its work and game threads and frame loop) and once with the job on
// a plain thread, where the handover can be held at each step.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "support/engine_host.h"
#include "core/engine_threads.h"
#include "script/script_messages.h"
#include "shell/start_task.h"
#include "script/script_loop_fixture.h"
#include "sys/process.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

constexpr adv::Command TestBegin = adv::Command::wait_sync_get_time;  // work_thread_begin
constexpr adv::Command TestEnd = adv::Command::wait_time_push;  // work_thread_end
constexpr adv::Command TestQuit = adv::Command::wait_time_pop;  // ends the engine

int32_t Begin(adv::ScriptContext* ctx) {
  adv::AdvScriptWorkThreadBegin(ctx);
  return 1;
}

int32_t End(adv::ScriptContext* ctx) {
  adv::AdvScriptWorkThreadEnd(ctx);
  return 1;
}

std::atomic_ref<int32_t> Word(int32_t& word) { return std::atomic_ref<int32_t>(word); }

class WorkThreadJobTest : public ScriptLoopTest {
 protected:
  void SetUp() override {
    ScriptLoopTest::SetUp();
    tev::g_shutdown.store(0);  // an earlier engine run in this process leaves it set
    TestCommandBind(TestBegin, Begin);
    TestCommandBind(TestEnd, End);
  }
};

TEST_F(WorkThreadJobTest, BeginWithoutAWorkThreadKeepsTheScriptHere) {
  Load("wait_sync_get_time()\n add r1, 1");
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(ctx_->code.workThreadMode, 0);
  EXPECT_FALSE(adv::AdvScriptWorkThreadBusy(ctx_));
  EXPECT_NE(capture.text().find("no work thread"), std::string::npos) << capture.text();
  Frame();
  EXPECT_EQ(Reg(1), 1);
}

TEST_F(WorkThreadJobTest, BeginIsRefusedWhileSomethingIsSkipped) {
  Load("wait_sync_get_time()\n add r1, 1");
  ctx_->skipMode = 1;
  DebugOutputCapture capture;
  Frame();
  EXPECT_EQ(Reg(1), 1);  // no mode, no yield
  EXPECT_EQ(capture.text().find("no work thread"), std::string::npos);
}

TEST_F(WorkThreadJobTest, JobWaitsForTheGameLoopAndRunsUntilWorkThreadEnd) {
  Load(R"(
      add r1, 1
      wait_frame()          ; yields do not stop the work thread's loop
      wait_clear()
      add r2, 1
  )");
  std::thread::id jobThread;
  s_record = [&](adv::ScriptContext* ctx) {
    jobThread = std::this_thread::get_id();
    adv::AdvScriptWorkThreadEnd(ctx);
  };
  // As work_thread_begin leaves it while the game thread's loop still runs.
  Word(ctx_->code.workThreadMode).store(1);
  Word(ctx_->code.running).store(1);
  std::thread work(adv::AdvScriptWorkThreadRun, reinterpret_cast<intptr_t>(ctx_));
  std::thread::id workId = work.get_id();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Word(ctx_->registers[1]).load(), 0);  // still waiting for the loop
  Frame();                                        // the game thread's tick does nothing meanwhile
  Word(ctx_->code.running).store(0, std::memory_order_release);
  work.join();
  EXPECT_EQ(jobThread, workId);
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 0);  // the loop ended after work_thread_end
  EXPECT_EQ(adv::AdvScriptContextIdGet(), adv::ContextWorkThread);
  EXPECT_EQ(ctx_->code.running, 0);
  EXPECT_FALSE(adv::AdvScriptWorkThreadBusy(ctx_));
  Frame();  // back on this thread
  EXPECT_EQ(Reg(2), 1);
}

TEST_F(WorkThreadJobTest, JobStopsAtTheEndOfTheCodeAndEndsTheMode) {
  Load("add r1, 1\n .word 0x00020000");
  Word(ctx_->code.workThreadMode).store(1);
  DebugOutputCapture capture;
  std::thread work(adv::AdvScriptWorkThreadRun, reinterpret_cast<intptr_t>(ctx_));
  work.join();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(ctx_->code.pc, ctx_->code.codeSize);
  EXPECT_EQ(ctx_->code.workThreadMode, 0);
  std::string expected = "[28]" + std::string(sys::cp932("内部コマンドエラー2")) + " code = [0x00020000]";
  EXPECT_NE(capture.text().find(expected), std::string::npos) << capture.text();
}

// An end at once that begins while the work thread runs a command (another
// thread ends the game: the display is lost, say) holds the work thread
// before its next instruction: the end's writer, given the time of many
// instructions, sees none run after the command. In a child process of its
// own, which the end ends with exit code 0.
TEST_F(WorkThreadJobTest, AnEndAtOnceHoldsTheWorkThreadBeforeItsNextInstruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Load("wait_clear()\n add r1, 1\n wait_clear()\n add r2, 1");
        static std::atomic<int> calls{0};
        static adv::ScriptContext* script = nullptr;
        script = ctx_;
        sys::setEndAtOnceWriter([] {
          const auto start = std::chrono::steady_clock::now();
          while (calls.load() < 2 && Word(script->registers[1]).load() == 0 &&
                 std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::fprintf(stderr, "commands %d, r1 %d\n", calls.load(), Word(script->registers[1]).load());
          std::fflush(stderr);
        });
        s_record = [](adv::ScriptContext*) {
          if (calls.fetch_add(1) > 0) return;
          std::thread([] { sys::endAtOnce("the display went"); }).detach();
          while (!sys::endingAtOnce()) std::this_thread::yield();
        };
        Word(ctx_->code.workThreadMode).store(1);
        std::thread work(adv::AdvScriptWorkThreadRun, reinterpret_cast<intptr_t>(ctx_));
        work.join();
        std::fprintf(stderr, "the work thread went on\n");
        std::fflush(stderr);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "the display went; the game ends at once\ncommands 1, r1 0\n");
}

// The handover under RenderLock: this thread plays the game thread, which
// holds the lock for its whole task pass, and the job runs on a plain thread.
class WorkThreadLockTest : public WorkThreadJobTest {
 protected:
  void SetUp() override {
    WorkThreadJobTest::SetUp();
    ASSERT_TRUE(engine_.StartRender());
  }
  void TearDown() override {
    if (locked_) Unlock();  // a failed check must not leave the job waiting
    if (work_.joinable()) {
      adv::AdvScriptWorkThreadEnd(ctx_);
      work_.join();
    }
    TevRenderSetActive(nullptr);
    WorkThreadJobTest::TearDown();
  }

  // Starts the job as work_thread_begin leaves the script: the mode on, the
  // game thread's loop over.
  void StartJob() {
    Word(ctx_->code.workThreadMode).store(1);
    work_ = std::thread([this] {
      jobTid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
      adv::AdvScriptWorkThreadRun(reinterpret_cast<intptr_t>(ctx_));
    });
  }

  // True while the job's thread sleeps in the kernel: past its start, the
  // only place its loop can sleep is the wait for RenderLock.
  bool JobAsleep() const {
    const pid_t tid = jobTid_.load();
    if (tid == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the state follows the command name
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
  }

  template <typename Condition>
  static bool WaitFor(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void Lock() {
    ASSERT_EQ(TevRenderLockEnter(), 1);
    locked_ = true;
  }
  void Unlock() {
    locked_ = false;
    TevRenderLockLeave();
  }

  bool locked_ = false;
  std::thread work_;
  std::atomic<pid_t> jobTid_{0};
};

TEST_F(WorkThreadLockTest, NextInstructionIsFetchedInsideTheLockHold) {
  Load(R"(
      add r1, 1         ; the game thread moves the PC past this one
      add r2, 1
      wait_time_push()  ; work_thread_end
  )");
  const uint32_t start = ctx_->code.pc;
  Lock();
  StartJob();
  // Once the job waits for the lock, it must not have taken a word yet.
  ASSERT_TRUE(WaitFor([&] { return adv::AdvScriptContextIdGet() == adv::ContextWorkThread && JobAsleep(); }));
  EXPECT_EQ(ctx_->code.pc, start);
  // What the game thread does to the PC under the lock is what the job runs.
  ctx_->code.pc = start + 12;
  Unlock();
  work_.join();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(ctx_->code.workThreadMode, 0);
}

TEST_F(WorkThreadLockTest, ScriptMessageWaitsUntilTheWorkThreadHandsTheScriptBack) {
  Load(R"(
      .start main
      nop               ; label offset 0 would mean "no handler"
  handler:
      mov r9, 77
      ret
  main:
      create_message(handler)
  loop:
      add r8, 1
      wait_clear()      ; counts the turns
      wait_frame()      ; ends the game thread's frame; the work thread goes on
      jmp loop
  )");
  Frame();  // create_message and the first turn, on this thread
  ASSERT_NE(ctx_->messageHandlerLabel, 0);
  std::atomic<int> turns{0};
  s_record = [&](adv::ScriptContext*) { turns.fetch_add(1); };
  const int before = turns.load();
  StartJob();
  ASSERT_TRUE(WaitFor([&] { return turns.load() > before + 1; }));

  // The game thread's frame, under its lock: the message is posted, but the
  // script is the work thread's.
  Lock();
  const uint32_t pc = ctx_->code.pc;
  adv::AdvMessagePost(3, 5);
  adv::AdvStartTaskUpdate(data_.get());
  EXPECT_EQ(ctx_->code.pc, pc);
  EXPECT_EQ(ctx_->messagePosted, 1);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 0);
  adv::AdvScriptWorkThreadEnd(ctx_);
  Unlock();
  work_.join();
  EXPECT_EQ(Reg(9), 0);

  // Handed back: the next frame runs the handler.
  Lock();
  adv::AdvStartTaskUpdate(data_.get());
  Unlock();
  EXPECT_EQ(Reg(9), 77);
  EXPECT_EQ(ctx_->messagePosted, 0);
}

// The whole engine: a task steps the script each frame on the game thread.
std::mutex g_recordsLock;
std::vector<int32_t> g_onWorkThread;

int32_t ScriptTask(void*) {
  adv::AdvScriptStep(adv::AdvGetScriptContext());
  return 0;
}

class WorkThreadEngineTest : public engine_host::EngineHostTest {
 protected:
  void SetUp() override {
    EngineHostTest::SetUp();
    g_onWorkThread.clear();
    data_ = std::make_unique<adv::StartTaskData>();
    adv::AdvSetStartTaskData(data_.get());
    TestCommandBind(TestBegin, Begin);
    TestCommandBind(TestEnd, End);
    TestCommandBind(TestQuit, [](adv::ScriptContext*) {
      TevEnd();
      return 1;
    });
    TestCommandBind(TestRecord, [](adv::ScriptContext*) {
      std::lock_guard lock(g_recordsLock);
      g_onWorkThread.push_back(TevIsWorkThreadId());
      return 1;
    });
  }
  void TearDown() override {
    EngineHostTest::TearDown();
    adv::AdvCommandGroupTableInit();
    adv::AdvScriptFilesFree(&data_->context);
    adv::AdvSetStartTaskData(nullptr);
  }
  std::unique_ptr<adv::StartTaskData> data_;
};

TEST_F(WorkThreadEngineTest, ScriptMovesToTheWorkThreadAndBack) {
  scriptasm::AssembleResult result = scriptasm::Assemble(R"(
      wait_clear()
      wait_sync_get_time()
      wait_clear()
      get_script_thread_id() -> r1
    loop:                      ; many instructions, many frames of the game thread
      add r2, 1
      mov r3, r2
      lt r3, 20000
      jz done, r3
      jmp loop
    done:
      wait_time_push()
      wait_clear()
      wait_time_pop()
  )",
                                                         {});
  ASSERT_TRUE(result.ok) << result.errors;
  auto block = [](const std::vector<uint8_t>& bytes) {
    auto* copy = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes.size()), 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
  };
  engine_host::g_first = [&] {
    // The engine's memory counting starts with TevInit, so the script's
    // blocks are made here.
    adv::ScriptContext* ctx = &data_->context;
    if (!adv::AdvScriptCodeInstall(ctx->code, block(result.files.script),
                                   static_cast<uint32_t>(result.files.script.size())))
      return 0;
    for (int i = 0; i < adv::TableFileCount; ++i)
      adv::AdvScriptTableInstall(ctx->tables, static_cast<adv::TableFile>(i), block(result.files.tables[i]),
                                 static_cast<uint32_t>(result.files.tables[i].size()));
    ctx->returnList = TevListCreate();
    void* data = nullptr;
    return TevTaskCreate(ScriptTask, nullptr, 4, &data, 1, nullptr, "script") ? 1 : 0;
  };
  engine_host::g_exit = [&](void*) {
    TevListRelease(data_->context.returnList);
    data_->context.returnList = nullptr;
  };
  Run();
  EXPECT_EQ(g_onWorkThread, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(data_->context.registers[1], adv::ContextWorkThread);
  EXPECT_EQ(data_->context.registers[2], 20000);
  EXPECT_EQ(data_->context.code.workThreadMode, 0);
}

}  // namespace
