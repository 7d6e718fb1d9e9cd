// The game thread's frame loop: pacing on the fake clock and the game
// thread's messages.
#include "core/frame_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/engine_messages.h"
#include "core/main_window.h"
#include "engine_host.h"
#include "support/capture.h"
#include "sys/clock.h"
#include "sys/message_box.h"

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
    tev::g_system->input = tev::InputState{};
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
