// The work thread and its jobs, UI jobs, the change bracket and the thread
// stop.
#include "core/engine_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/engine_messages.h"
#include "core/main_window.h"
#include "media/render/render_device.h"
#include "support/engine_host.h"
#include "support/capture.h"
#include "sys/clock.h"
#include "sys/display.h"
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
  // The job goes on for a while after the stop has begun (its first act is
  // the flag); the stop waits for its end rather than leaving it.
  static std::atomic<bool> finished{false};
  testing_support::DebugOutputCapture output;
  finished = false;
  g_first = [] {
    TevAttachWorkProcess([](intptr_t) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!IsSystemEnd() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    }, 0);
    TevEnd();
    return 1;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(output.text().find("has not ended"), std::string::npos) << output.text();
}

// Once the stop has begun, the thread floods the UI thread with 30 ms jobs,
// which the stop dispatches one between waits, and then never returns.
void StuckAfterTheStopBegan() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!IsSystemEnd() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 100; ++i) {
    sys::postMessage(tev::g_system->mainWindow, tev::EngineMsgCall,
                     reinterpret_cast<uintptr_t>(+[](intptr_t) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(30));
                     }),
                     0);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A job or a task that never returns is not killed: once it has gone about
// a second of its own time without completing a job or frame, the stop leaves
// it running and the process ends in TevUninit, with exit code 0 and a log
// line. The second is measured, not counted in waits: counting, the slow UI
// jobs would stretch it to four.
TEST_F(EngineHostTest, AThreadThatNeverEndsIsLeftAndTheProcessEndsAfterAboutASecond) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_first = [] {
    TevAttachWorkProcess([](intptr_t) { StuckAfterTheStopBegan(); }, 0);
    TevEnd();
    return 1;
  };
  EXPECT_EXIT(Run(), ::testing::ExitedWithCode(0),
              "the work thread has not ended after [0-9]+ ms: it completed no job in 1[0-9][0-9][0-9] ms "
              "of its own time; the process ends once the shut-down is done(.|\n)*TevUninit: 1 engine thread");

  g_first = [] {
    void* data = nullptr;
    TevTaskCreate(
        [](void*) -> int32_t {
          TevEnd();
          StuckAfterTheStopBegan();
          return 0;
        },
        nullptr, 4, &data, 1, nullptr, "stuck");
    return 1;
  };
  EXPECT_EXIT(Run(), ::testing::ExitedWithCode(0),
              "the game thread has not ended after [0-9]+ ms: it completed no frame in 1[0-9][0-9][0-9] ms "
              "of its own time; the process ends once the shut-down is done(.|\n)*TevUninit: 1 engine thread");
}

// A thread that still steps on is waited for, however long that takes in all
// (within the stop's longest wait of a few seconds): the work thread through
// a queue of slow jobs, the game thread through a frame that waits three
// times for slow work of the UI thread, as a box being closed there makes it
// wait. Each ends by itself and the engine is released as usual (the process
// would end in TevUninit otherwise, with code 0).
std::atomic<int> g_slowStepsDone{0};

void SlowStep(intptr_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ++g_slowStepsDone;
}

TEST_F(EngineHostTest, AThreadThatStillStepsOnIsWaitedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<int32_t()> first;
  };
  const Case cases[] = {
      {"three slow jobs queued on the work thread",
       [] {
         for (int i = 0; i < 3; ++i) TevAttachWorkProcess(SlowStep, 0);
         TevEnd();
         return 1;
       }},
      {"a frame that waits three times for slow work of the UI thread",
       [] {
         void* data = nullptr;
         TevTaskCreate(
             [](void*) -> int32_t {
               static bool done = false;
               if (done) return 0;
               done = true;
               TevEnd();
               const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
               while (!IsSystemEnd() && std::chrono::steady_clock::now() < limit)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
               for (int i = 0; i < 3; ++i)
                 sys::sendMessage(tev::g_system->mainWindow, tev::EngineMsgCall, reinterpret_cast<uintptr_t>(SlowStep),
                                  0);
               return 0;
             },
             nullptr, 4, &data, 1, nullptr, "slow");
         return 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_slowStepsDone = 0;
    g_first = c.first;
    EXPECT_EXIT(
        {
          const int32_t code = Run();
          std::fprintf(stderr, "run %d, slow steps %d\n", code, g_slowStepsDone.load());
          std::_Exit(code == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "run 0, slow steps 3");
  }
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

// A job that TevAttachWorkProcess accepts always runs; once the work thread
// has taken its quit message a job is refused. The work thread is held in its
// first job while the quit and a job behind it are queued.
class WorkThreadQuitTest : public EngineStateTest {};

std::atomic<int32_t> g_lateResult{-1};

TEST_F(WorkThreadQuitTest, AJobIsRunIfAndOnlyIfItIsAccepted) {
  g_jobs.clear();
  g_lateResult = -1;
  tev::g_shutdown = 0;
  tev::EngineThread work;
  ASSERT_TRUE(work.thread.start([&work] { tev::WorkThreadMain(&work); }));
  ASSERT_TRUE(work.started.wait(5000));

  tev::WorkThreadHold();
  const int32_t first = TevAttachWorkProcess(RecordJob, 1);
  ASSERT_TRUE(sys::postThreadMessage(work.thread.id(), tev::EngineMsgQuit, 0, 0));
  // Behind the quit message; when it runs, the thread has taken the quit and
  // a job posted from there is refused.
  const int32_t behindQuit = TevAttachWorkProcess([](intptr_t argument) {
    RecordJob(argument);
    g_lateResult = TevAttachWorkProcess(RecordJob, 3);
  }, 2);
  tev::WorkThreadLetGo();
  ASSERT_TRUE(work.thread.wait(10000));
  const int32_t afterEnd = TevAttachWorkProcess(RecordJob, 4);

  struct Case {
    intptr_t argument;
    int32_t result;
  };
  const Case cases[] = {{1, first}, {2, behindQuit}, {3, g_lateResult.load()}, {4, afterEnd}};
  std::lock_guard lock(g_jobsMutex);
  for (const Case& c : cases) {
    bool ran = false;
    for (const JobRecord& job : g_jobs) ran |= job.argument == c.argument;
    EXPECT_EQ(ran, c.result == 1) << "job " << c.argument << " returned " << c.result;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(g_lateResult.load(), 0) << "refused once the quit message is taken";
  EXPECT_EQ(afterEnd, 0);
}

// A record asking for full screen opens its window in full screen at once:
// a borderless window over the monitor, the renderer made for it. The game
// thread sees full screen from its first frame, and no mode change is ever
// carried out (the window-mode time stamp stays as it was).
TEST_F(EngineHostTest, FullScreenStartOpensTheWindowInFullScreenWithoutAModeChange) {
  sys::clockInstallFake(5000);
  static std::atomic<int32_t> modeSeen{-1};
  static std::atomic<int> frames{0};
  modeSeen = -1;
  frames = 0;
  params_.fullScreen = 1;
  g_first = [] {
    modeSeen = TevCheckWindowMode();
    return 1;
  };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(TevCheckWindowMode(), 1);
  tev::RenderDevice* renderer = tev::ActiveRenderer();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->geometry.windowed, 0);
  sys::Rect monitor{}, client{};
  ASSERT_TRUE(sys::displayBounds(std::max(0, sys::windowDisplayIndex(tev::g_system->mainWindow)), &monitor));
  ASSERT_TRUE(sys::windowGetRect(tev::g_system->mainWindow, &client));
  EXPECT_EQ(client.right - client.left, monitor.right - monitor.left);
  EXPECT_EQ(client.bottom - client.top, monitor.bottom - monitor.top);
  // Window mode would give the window back its place from the record.
  EXPECT_EQ(renderer->geometry.windowRect.x, params_.windowX);
  EXPECT_EQ(renderer->geometry.windowRect.width, params_.clientWidth);
  tev::WindowModeTimeSet(0);
  sys::clockSetSleepObserver([&](uint32_t) {
    if (++frames == 30) TevEnd();
  });
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(modeSeen.load(), 1);
  EXPECT_EQ(tev::WindowModeTime(), 0u) << "a mode request reached the game thread";
  TevSystemParameters copy{};
  TevGetSystemParameters(&copy);
  EXPECT_EQ(copy.fullScreen, 1);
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
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!g_bracket.jobRan && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(g_bracket.jobRan.load());

  ASSERT_TRUE(sys::postThreadMessage(work.thread.id(), tev::EngineMsgQuit, 0, 0));
  ASSERT_TRUE(work.thread.wait(5000));
  EXPECT_EQ(tev::g_workThreadId.load(), 0u);
  sys::videoQuit();
  tev::g_system->mainWindow = nullptr;
}

}  // namespace
