// The work thread and its jobs, UI jobs, the change bracket and the thread
// stop.
#include "core/engine_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/engine_messages.h"
#include "core/main_window.h"
#include "engine_host.h"
#include "support/capture.h"
#include "sys/clock.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace {

using engine_host::EngineHostTest;
using engine_host::g_exit;
using engine_host::g_first;

struct JobRecord {
  intptr_t argument;
  sys::ThreadId thread;
  int32_t isWorkThread;
};
std::mutex g_jobsMutex;
std::vector<JobRecord> g_jobs;  // guarded by g_jobsMutex

void RecordJob(intptr_t argument) {
  std::lock_guard lock(g_jobsMutex);
  g_jobs.push_back({argument, sys::currentThreadId(), TevIsWorkThreadId()});
}

TEST_F(EngineHostTest, JobsRunInPostingOrderOnTheWorkThread) {
  g_jobs.clear();
  constexpr int JobCount = 50;
  std::atomic<int32_t> firstIsWork{-1};
  g_first = [&] {
    firstIsWork = TevIsWorkThreadId();
    for (int i = 0; i < JobCount; ++i) EXPECT_EQ(TevAttachWorkProcess(RecordJob, i), 1);
    // The last job ends the game; the jobs before it have run by then.
    EXPECT_EQ(TevAttachWorkProcess([](intptr_t) { TevEnd(); }, 0), 1);
    return 1;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(firstIsWork.load(), 0);
  EXPECT_EQ(TevIsWorkThreadId(), 0);
  std::lock_guard lock(g_jobsMutex);
  ASSERT_EQ(g_jobs.size(), static_cast<size_t>(JobCount));
  for (int i = 0; i < JobCount; ++i) {
    EXPECT_EQ(g_jobs[i].argument, i);
    EXPECT_EQ(g_jobs[i].isWorkThread, 1);
    EXPECT_EQ(g_jobs[i].thread, g_jobs[0].thread);
  }
  EXPECT_NE(g_jobs[0].thread, sys::currentThreadId());
}

TEST_F(EngineHostTest, UiJobsRunOnTheUiThread) {
  g_jobs.clear();
  g_first = [] {
    EXPECT_EQ(TevAttachProcess(RecordJob, 7), 1);
    EXPECT_EQ(TevAttachProcess([](intptr_t) { TevEnd(); }, 0), 1);
    return 1;
  };
  EXPECT_EQ(Run(), 0);
  std::lock_guard lock(g_jobsMutex);
  ASSERT_EQ(g_jobs.size(), 1u);
  EXPECT_EQ(g_jobs[0].argument, 7);
  EXPECT_EQ(g_jobs[0].thread, sys::currentThreadId());
  EXPECT_EQ(g_jobs[0].isWorkThread, 0);
}

TEST_F(EngineHostTest, JobsAfterShutdownBeganFailAtOnce) {
  std::atomic<int32_t> workResult{-1};
  std::atomic<int32_t> uiResult{-1};
  g_first = [] {
    TevEnd();
    return 1;
  };
  // The exit function runs after the thread stop has begun.
  g_exit = [&](void*) {
    workResult = TevAttachWorkProcess(RecordJob, 1);
    uiResult = TevAttachProcess(RecordJob, 2);
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(workResult.load(), 0);
  EXPECT_EQ(uiResult.load(), 0);
  EXPECT_EQ(TevAttachWorkProcess(RecordJob, 3), 0);  // after TevUninit
  EXPECT_EQ(TevAttachProcess(RecordJob, 4), 0);
}

TEST_F(EngineHostTest, StopWaitsForARunningJobInsteadOfKillingTheThread) {
  static std::atomic<bool> finished{false};
  finished = false;
  testing_support::DebugOutputCapture capture;
  g_first = [] {
    TevAttachWorkProcess([](intptr_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      finished = true;
    }, 0);
    TevEnd();
    return 1;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(finished.load());
  EXPECT_NE(capture.text().find("the work thread has not ended after 1000 ms; still waiting"), std::string::npos);
}

TEST_F(EngineHostTest, WindowModeRequestReachesTheGameThread) {
  sys::clockInstallFake(5000);
  std::atomic<int32_t> posted{-1};
  std::atomic<bool> gaveUp{false};
  g_first = [] { return 1; };
  ASSERT_EQ(TevInit(&params_), 1);
  tev::WindowModeTimeSet(0);
  // Once the engine runs, ask for full screen from the game thread's pacing
  // sleep; end the game once the request has been taken. The fake clock lets
  // frames run as fast as the machine allows, so the limit is real time: a
  // busy machine may take many frames before the UI loop runs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  sys::clockSetSleepObserver([&](uint32_t) {
    if (posted != 1) posted = TevWindowChangeMode(1);  // 0 until TevRun's loop runs
    if (tev::WindowModeTime() != 0) {
      TevEnd();
    } else if (std::chrono::steady_clock::now() > limit) {
      gaveUp = true;
      TevEnd();
    }
  });
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(posted.load(), 1);
  EXPECT_NE(tev::WindowModeTime(), 0u);
  EXPECT_FALSE(gaveUp.load());
}

// The change bracket with a window of the test's own: the procedure runs on
// the UI thread while the work thread is held, and a job posted meanwhile
// waits until the bracket ends.
struct BracketSeen {
  std::atomic<bool> heldDuringSend{false};
  std::atomic<bool> jobRanDuringSend{true};
  std::atomic<bool> jobRan{false};
  std::atomic<sys::ThreadId> procedureThread{0};
};
BracketSeen g_bracket;

intptr_t BracketProcedure(sys::Window*, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message != tev::EngineMsgModeChange) return 0;
  g_bracket.procedureThread = sys::currentThreadId();
  g_bracket.heldDuringSend = tev::WorkThreadIsHeld();
  TevAttachWorkProcess([](intptr_t) { g_bracket.jobRan = true; }, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  g_bracket.jobRanDuringSend = g_bracket.jobRan.load();
  return static_cast<intptr_t>(wParam) + 100;
}

class ChangeBracketTest : public EngineStateTest {};

TEST_F(ChangeBracketTest, HoldsTheWorkThreadWhileTheUiThreadCarriesTheChangeOut) {
  ASSERT_TRUE(sys::videoInit());
  sys::WindowDesc desc;
  desc.title = "bracket";
  desc.clientWidth = 64;
  desc.clientHeight = 64;
  desc.procedure = BracketProcedure;
  tev::g_system->mainWindow = sys::windowCreate(desc);
  ASSERT_NE(tev::g_system->mainWindow, nullptr);
  tev::g_shutdown = 0;

  tev::EngineThread work;
  ASSERT_TRUE(work.thread.start([&work] { tev::WorkThreadMain(&work); }));
  ASSERT_TRUE(work.started.wait(5000));

  std::atomic<intptr_t> result{0};
  sys::Thread game;
  ASSERT_TRUE(game.start([&] { result = tev::ChangeBracket(tev::EngineMsgModeChange, 1, 0); }));
  while (!game.hasEnded()) {
    sys::Message message;
    while (sys::peekMessage(&message)) sys::dispatchMessage(message);
    sys::waitMessage(1);
  }
  ASSERT_TRUE(game.wait(5000));
  EXPECT_EQ(result.load(), 101);
  EXPECT_EQ(g_bracket.procedureThread.load(), sys::currentThreadId());
  EXPECT_TRUE(g_bracket.heldDuringSend.load());
  EXPECT_FALSE(g_bracket.jobRanDuringSend.load());
  EXPECT_FALSE(tev::WorkThreadIsHeld());
  for (int i = 0; i < 500 && !g_bracket.jobRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(g_bracket.jobRan.load());

  ASSERT_TRUE(sys::postThreadMessage(work.thread.id(), tev::EngineMsgQuit, 0, 0));
  ASSERT_TRUE(work.thread.wait(5000));
  EXPECT_EQ(tev::g_workThreadId.load(), 0u);
  sys::videoQuit();
  tev::g_system->mainWindow = nullptr;
}

}  // namespace
