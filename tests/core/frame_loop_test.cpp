// The game thread's frame loop: pacing on the fake clock and the game
// thread's messages.
#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/engine_messages.h"
#include "core/main_window.h"
#include "support/engine_host.h"
#include "support/capture.h"
#include "support/frame_input.h"
#include "sys/clock.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/window.h"

namespace {

using engine_host::EngineHostTest;
using engine_host::g_first;

TEST(FramePaceTest, SleepLengthFollowsRateAndSync) {
  struct Case {
    uint32_t elapsed;
    int32_t frameRate;
    int32_t frameSync;
    uint32_t sleep;
  };
  const Case cases[] = {
      {5, 60, 2, 11},   // period 16: sleep out the rest of the frame
      {0, 60, 2, 16},
      {16, 60, 2, 0},   // exactly the period: nothing left to sleep
      {17, 60, 2, 1},   // a late frame still sleeps 1 ms
      {5, 60, 1, 1},    // the present waits for the retrace instead
      {5, 60, 0, 1},
      {0, -1, 2, 1},    // unpaced
      {5, -1, 1, 1},
      {0, 0, 2, 1},     // a zero rate is unpaced, not a division by zero
      {3, 30, 2, 30},   // period 33
      {0, 1000, 2, 1},
      {2000, 1, 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tev::FramePaceSleepLength(c.elapsed, c.frameRate, c.frameSync), c.sleep)
        << c.elapsed << " " << c.frameRate << " " << c.frameSync;
}

// Runs the engine on the fake clock, where a frame takes no time; every
// pacing sleep is recorded and the game ends after 8 of them.
class PacedEngineTest : public EngineHostTest {
 protected:
  std::vector<uint32_t> RunFrames(int32_t frameRate, int32_t frameSync) {
    sys::clockInstallFake(100000);
    params_.frameRate = frameRate;
    params_.frameSync = frameSync;
    g_first = [] { return 1; };
    std::mutex mutex;
    std::vector<uint32_t> sleeps;
    sys::clockSetSleepObserver([&](uint32_t ms) {
      std::lock_guard lock(mutex);
      if (sleeps.size() < 8) {
        sleeps.push_back(ms);
        if (sleeps.size() == 8) TevEnd();
      }
    });
    EXPECT_EQ(Run(), 0);
    sys::clockRemoveFake();
    std::lock_guard lock(mutex);
    return sleeps;
  }
};

TEST_F(PacedEngineTest, SyncTwoSleepsOutTheFramePeriod) {
  EXPECT_EQ(RunFrames(60, 2), std::vector<uint32_t>(8, 16));
  EXPECT_EQ(RunFrames(30, 2), std::vector<uint32_t>(8, 33));
}

TEST_F(PacedEngineTest, SyncOneSleepsOneMillisecond) {
  EXPECT_EQ(RunFrames(60, 1), std::vector<uint32_t>(8, 1));
}

TEST_F(PacedEngineTest, UnpacedRateSleepsOneMillisecond) {
  EXPECT_EQ(RunFrames(-1, 2), std::vector<uint32_t>(8, 1));
}

TEST_F(PacedEngineTest, ZeroRateRunsUnpacedAfterOneBox) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  EXPECT_EQ(RunFrames(0, 2), std::vector<uint32_t>(8, 1));
  auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "TevFrameSkip zero div");
  EXPECT_EQ(boxes[0].caption, "");
}

// A task that counts its frames; its release callback reports on which thread
// it ran.
struct FrameCounter {
  int32_t frames;
  int32_t endAfter;  // TevEnd at this frame (0: never)
  uint32_t workMs;   // fake-clock milliseconds each frame takes
};
std::atomic<int32_t> g_releasedFrames{-1};
std::atomic<sys::ThreadId> g_releaseThread{0};
std::atomic<void*> g_counterData{nullptr};

int32_t CountFrame(void* data) {
  auto* counter = static_cast<FrameCounter*>(data);
  if (counter->workMs) sys::clockAdvance(counter->workMs);
  if (++counter->frames == counter->endAfter) TevEnd();
  return 0;
}

int32_t ReleaseCounter(void* data) {
  g_releasedFrames = static_cast<FrameCounter*>(data)->frames;
  g_releaseThread = sys::currentThreadId();
  return 0;
}

// Creates the counting task (a top-level task) from the first function.
int32_t StartCounter(int32_t endAfter, uint32_t workMs) {
  void* data = nullptr;
  if (!TevTaskCreate(CountFrame, ReleaseCounter, sizeof(FrameCounter), &data, 1, nullptr, "counter")) return 0;
  auto* counter = static_cast<FrameCounter*>(data);
  counter->endAfter = endAfter;
  counter->workMs = workMs;
  g_counterData = data;
  return 1;
}

class TaskFrameTest : public EngineHostTest {
 protected:
  void SetUp() override {
    EngineHostTest::SetUp();
    g_releasedFrames = -1;
    g_releaseThread = 0;
    g_counterData = nullptr;
  }
};

TEST_F(TaskFrameTest, TasksRunEveryFrameAndAreReleasedOnTheUiThread) {
  std::atomic<void*> exitData{nullptr};
  g_first = [] { return StartCounter(5, 0); };
  engine_host::g_exit = [&](void* data) { exitData = data; };
  EXPECT_EQ(Run(), 0);
  // TevEnd at frame 5 posts the shut-down; the frame loop goes on until the
  // thread stop reaches it.
  EXPECT_GE(g_releasedFrames.load(), 5);
  EXPECT_EQ(g_releaseThread.load(), sys::currentThreadId());
  EXPECT_NE(exitData.load(), nullptr);
  EXPECT_EQ(exitData.load(), g_counterData.load());
}

TEST_F(TaskFrameTest, FiveMillisecondFramesSleepElevenOfSixteen) {
  sys::clockInstallFake(50000);
  std::mutex mutex;
  std::vector<uint32_t> sleeps;
  sys::clockSetSleepObserver([&](uint32_t ms) {
    std::lock_guard lock(mutex);
    if (sleeps.size() >= 8) return;
    sleeps.push_back(ms);
    if (sleeps.size() == 8) TevEnd();
  });
  g_first = [] { return StartCounter(0, 5); };
  EXPECT_EQ(Run(), 0);
  std::lock_guard lock(mutex);
  // The first frame starts the period.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{16, 11, 11, 11, 11, 11, 11, 11}));
}

TEST_F(TaskFrameTest, InactiveWindowSkipsTheTaskPassUnlessAskedToRunOn) {
  sys::clockInstallFake(1000);
  params_.engineFlags &= ~1u;
  std::atomic<int> sleeps{0};
  std::atomic<int32_t> framesWhileInactive{-1};
  std::atomic<bool> gaveUp{false};
  // Frames on the fake clock run as fast as the machine allows, and the UI
  // thread may be slow to take the activation on a busy machine: the limit
  // is real time, not a number of frames.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  sys::clockSetSleepObserver([&](uint32_t) {
    int sleep = ++sleeps;
    auto* counter = static_cast<FrameCounter*>(g_counterData.load());
    if (sleep == 20) {
      framesWhileInactive = counter ? counter->frames : -1;
      sys::postMessage(static_cast<sys::Window*>(TevGetWindowHandle()), sys::MsgActivate, sys::WaActive, 0);
    }
    if (!gaveUp && std::chrono::steady_clock::now() > limit) {
      gaveUp = true;
      TevEnd();
    }
  });
  g_first = [] { return StartCounter(3, 0); };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(framesWhileInactive.load(), 0);
  EXPECT_GE(g_releasedFrames.load(), 3);
  EXPECT_FALSE(gaveUp.load());
}

// An end at once that begins during a frame (another thread ends the game:
// the display is lost, say) holds the game thread before its next frame: the
// end's writer, given the time of many frames, sees no frame after that one.
// In a child process of its own, which the end ends with exit code 0.
std::atomic<int32_t> g_framesSeen{0};

TEST_F(TaskFrameTest, AnEndAtOnceHoldsTheGameThreadBeforeItsNextFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_first = [] {
    void* data = nullptr;
    return TevTaskCreate(
               [](void*) -> int32_t {
                 if (g_framesSeen.fetch_add(1) + 1 != 3) return 0;
                 std::thread([] { sys::endAtOnce("the display went"); }).detach();
                 while (!sys::endingAtOnce()) std::this_thread::yield();
                 return 0;
               },
               nullptr, 4, &data, 1, nullptr, "counter") != nullptr
               ? 1
               : 0;
  };
  EXPECT_EXIT(
      {
        sys::setEndAtOnceWriter([] {
          const auto start = std::chrono::steady_clock::now();
          while (g_framesSeen.load() == 3 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::fprintf(stderr, "frames %d\n", g_framesSeen.load());
          std::fflush(stderr);
        });
        Run();
        std::fprintf(stderr, "the game went on to its end\n");
        std::fflush(stderr);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "the display went; the game ends at once\nframes 3\n");
}

class GameThreadMessageTest : public EngineStateTest {};

TEST_F(GameThreadMessageTest, WindowInputReachesTheInputBlock) {
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t keyPush;
    uint32_t eventMask;
    int32_t wheel;
  };
  const Case cases[] = {
      {tev::EngineMsgInput, 1, 0, 0, 1, 0},
      {tev::EngineMsgInput, 2, 0, 0, 2, 0},
      {tev::EngineMsgInput, 4, 0, 0, 4, 0},
      {tev::EngineMsgInput, 8, 0, 0, 8, 0},
      {tev::EngineMsgInput, 16, 1, 0, 0, 1},
      {tev::EngineMsgInput, 16, -1, 0, 0, -1},
      {tev::EngineMsgInput, 0x20, 0, 0x40800000u, 0, 0},
      {tev::EngineMsgInput, 0x40, 0, 0x1000000u, 0, 0},
      {tev::EngineMsgInput, 0x800000, 0, 0x800000u, 0, 0},
      {tev::EngineMsgInput, 0x1000000, 0, 0x1000000u, 0, 0},
      {tev::EngineMsgInput, 0x2000000, 0, 0x2000000u, 0, 0},
      {tev::EngineMsgInput, 3, 0, 0, 0, 0},  // not an event bit
      {tev::EngineMsgInputEvent8, 8, 0, 0, 8, 0},
      {tev::EngineMsgInputEvent8, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    testing_support::ClearFrameInput();
    EXPECT_FALSE(tev::GameThreadMessage(sys::Message{nullptr, c.message, c.wParam, c.lParam}));
    EXPECT_EQ(tev::g_system->input.keyPush, c.keyPush) << c.message << " " << c.wParam;
    EXPECT_EQ(tev::g_system->input.eventMask, c.eventMask) << c.message << " " << c.wParam;
    EXPECT_EQ(tev::g_system->input.wheel, c.wheel) << c.message << " " << c.wParam;
  }
}

TEST_F(GameThreadMessageTest, QuitEndsTheLoopAndModeRequestsNeedTheEnableFlag) {
  EXPECT_TRUE(tev::GameThreadMessage(sys::Message{nullptr, tev::EngineMsgQuit, 0, 0}));
  sys::clockInstallFake(777);
  tev::WindowModeTimeSet(1);
  tev::g_system->geometry.windowChangeEnable = 0;
  EXPECT_FALSE(tev::GameThreadMessage(sys::Message{nullptr, tev::EngineMsgModeRequest, 1, 0}));
  EXPECT_EQ(tev::WindowModeTime(), 1u);
  tev::g_system->geometry.windowChangeEnable = 1;
  EXPECT_FALSE(tev::GameThreadMessage(sys::Message{nullptr, tev::EngineMsgModeRequest, 1, 0}));
  EXPECT_EQ(tev::WindowModeTime(), 777u);
  sys::clockRemoveFake();
}

}  // namespace
