// The frame clock and the wait tasks, driven pass by pass on the fake clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/task_fixture.h"
#include "sys/clock.h"

namespace {

using namespace task_testing;
using tev::TaskRoot;

// A step that starts one wait through g_startWait the first time it runs.
TaskRecord* (*g_startWait)() = nullptr;
TaskRecord* g_wait = nullptr;
std::string g_waitName;
int32_t StartWaitStep(void* data) {
  RecordStep(data);
  if (g_startWait) {
    g_wait = g_startWait();
    g_waitName = g_wait && g_wait->name ? g_wait->name : "";
    g_startWait = nullptr;
  }
  return 0;
}

class WaitTaskTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    sys::clockInstallFake(1000);
    g_wait = nullptr;
  }
  void TearDown() override {
    sys::clockRemoveFake();
    TaskTest::TearDown();
  }
  // Builds "A" (which starts the wait after itself in its first step) and
  // "B" after it, then runs passes (advancing the fake clock by stepMs and
  // reading the frame clock before each) and returns the numbers (from 1) of
  // the passes in which B ran, up to passes.
  std::vector<int> PassesWhereBRuns(TaskRecord* (*startWait)(), int passes, uint32_t stepMs = 0) {
    TaskRecord* a = Spawn("A", 1, TaskRoot(), StartWaitStep);
    Spawn("B", 1, a);
    g_startWait = startWait;
    std::vector<int> ran;
    for (int pass = 1; pass <= passes; ++pass) {
      TevUpdateTime();
      for (const std::string& line : Pass())
        if (line == "B") ran.push_back(pass);
      sys::clockAdvance(stepMs);
    }
    return ran;
  }
};

TEST_F(WaitTaskTest, FrameClockChangesOnlyWhenUpdated) {
  EXPECT_EQ(TevUpdateTime(), 1000u);
  sys::clockAdvance(16);
  EXPECT_EQ(TevtimeGetTime(), 1000u) << "one frame sees one time";
  EXPECT_EQ(TevUpdateTime(), 1016u);
  EXPECT_EQ(TevtimeGetTime(), 1016u);
}

TEST_F(WaitTaskTest, FrameWaitHoldsLaterTasksForCountPlusOnePasses) {
  struct Case {
    TaskRecord* (*start)();
    std::vector<int> expected;  // passes (of 6) in which B runs
  };
  const Case cases[] = {
      {[] { return TevWait(1); }, {3, 4, 5, 6}},
      {[] { return TevWait(3); }, {5, 6}},
      // A count of 0 becomes -1 at its first counting step and waits.
      {[] { return TevWait(0); }, {}},
      // Other negative counts count down through the smallest integer.
      {[] { return TevWait(-5); }, {}},
      {[] { return TevWait(-1); }, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesWhereBRuns(c.start, 6), c.expected);
    ASSERT_NE(g_wait, nullptr);
    EXPECT_EQ(g_waitName, "TevWait");
    tev::TaskMarkEnding(TaskRoot());
    Pass();
    ASSERT_EQ(LiveTasks(), 0);
  }
}

TEST_F(WaitTaskTest, EndlessFrameWaitEndsWhenFreed) {
  for (TaskRecord* (*start)() : {+[] { return TevWait(-1); }, +[] { return TevWait(0); }}) {
    EXPECT_EQ(PassesWhereBRuns(start, 4), std::vector<int>{});
    TevTaskFree(g_wait);
    EXPECT_EQ(Pass(), (Lines{"A", "B"})) << "the tasks run again in the pass that frees the wait";
    tev::TaskMarkEnding(TaskRoot());
    Pass();
    ASSERT_EQ(LiveTasks(), 0);
  }
}

// The count left in the wait's data block after a number of counting steps.
TEST_F(WaitTaskTest, FrameWaitCountsAsGiven) {
  struct Case {
    int32_t frames;
    int countingSteps;
    int32_t left;
  };
  const Case cases[] = {
      {3, 2, 1},
      {0, 1, -1},
      {0, 4, -1},  // -1 then stays
      {-5, 3, -8},
      {INT32_MIN, 1, INT32_MAX},  // wraps without overflow and keeps counting
      {INT32_MIN + 1, 2, INT32_MAX},
  };
  for (const Case& c : cases) {
    static int32_t frames;
    frames = c.frames;
    PassesWhereBRuns([] { return TevWait(frames); }, 1 + c.countingSteps);
    ASSERT_NE(g_wait, nullptr);
    EXPECT_EQ(TevTaskGetState(g_wait), 1) << c.frames;
    EXPECT_EQ(*static_cast<int32_t*>(TevTaskGetTaskData(g_wait)), c.left) << c.frames;
    tev::TaskMarkEnding(TaskRoot());
    Pass();
    ASSERT_EQ(LiveTasks(), 0);
  }
}

TEST_F(WaitTaskTest, TimeWaitEndsWhenDurationHasPassed) {
  struct Case {
    TaskRecord* (*start)();
    uint32_t stepMs;
    std::vector<int> expected;  // passes (of 6) in which B runs
  };
  const Case cases[] = {
      // 0 ms ends at the first checking step, one pass after the creating pass.
      {[] { return TevWaitTime(0); }, 0, {3, 4, 5, 6}},
      // Started at pass 1; 40 ms per pass: 80 ms have passed at pass 3.
      {[] { return TevWaitTime(80); }, 40, {4, 5, 6}},
      {[] { return TevWaitTime(81); }, 40, {5, 6}},
      {[] { return TevWaitTimeEx(80, nullptr); }, 40, {4, 5, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesWhereBRuns(c.start, 6, c.stepMs), c.expected);
    tev::TaskMarkEnding(TaskRoot());
    Pass();
    ASSERT_EQ(LiveTasks(), 0);
  }
}

TEST_F(WaitTaskTest, TimeWaitSurvivesClockWrap) {
  sys::clockSetFake(0xFFFFFFF0u);
  EXPECT_EQ(PassesWhereBRuns([] { return TevWaitTime(0x20); }, 5, 0x10), (std::vector<int>{4, 5}));
}

TEST_F(WaitTaskTest, TimeWaitExBlocksTheAnchorsList) {
  TaskRecord* parent = Spawn("P", 1, TaskRoot());
  TaskRecord* c1 = Spawn("C1", 2, parent);
  Spawn("C2", 1, c1);
  Spawn("Q", 1, parent);
  TaskRecord* wait = TevWaitTimeEx(50, c1);
  ASSERT_NE(wait, nullptr);
  EXPECT_STREQ(wait->name, "TevWaitTimeEx");
  EXPECT_EQ(wait->dataSize, 12);
  TevUpdateTime();
  EXPECT_EQ(Pass(), (Lines{"C1", "P", "Q"})) << "only the siblings after the anchor wait";
  sys::clockAdvance(50);
  TevUpdateTime();
  EXPECT_EQ(Pass(), (Lines{"C1", "P", "Q"}));
  EXPECT_EQ(Pass(), (Lines{"C1", "C2", "P", "Q"}));
}

}  // namespace
