// Frame animations on the fake clock: table animations follow their entries'
// durations and successors, strip animations walk their cells and report the
// wrap once. Each frame reads the clock and runs one task pass, as the game
// thread does.
#include <gtest/gtest.h>

#include <functional>

#include "core/task.h"
#include "media/sprite/sprite_fixture.h"
#include "sys/clock.h"

namespace {

using sprite_testing::SpriteTest;

// Runs once inside the host task's step: animations are children of the task
// that makes them.
std::function<void()> g_inHost;
int32_t HostStep(void*) {
  if (g_inHost) {
    g_inHost();
    g_inHost = nullptr;
  }
  return 0;
}

class FrameAnimationTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(engine_.StartTasks());
    sys::clockInstallFake(1000);
    TevUpdateTime();
    void* data = nullptr;
    ASSERT_NE(TevTaskCreate(HostStep, nullptr, 4, &data, 1, tev::TaskRoot(), "host"), nullptr);
  }
  void TearDown() override {
    g_inHost = nullptr;
    sys::clockRemoveFake();
    SpriteTest::TearDown();
  }

  // Makes the animation inside the host's next step; a second pass at the
  // same time runs its first step (children run before their parent, so the
  // pass that made it does not reach it).
  TaskRecord* Start(const std::function<TaskRecord*()>& make) {
    TaskRecord* task = nullptr;
    g_inHost = [&] { task = make(); };
    Frame(0);
    Frame(0);
    return task;
  }
  // Advances the clock by ms, then one frame: the clock read and a task pass.
  void Frame(uint32_t ms) {
    sys::clockAdvance(ms);
    TevUpdateTime();
    tev::TaskListRun(tev::TaskRoot());
  }
  TevRect RectOf(SpriteRecord* sprite) {
    TevRect rect{};
    TevSpriteGetRect(sprite, &rect);
    return rect;
  }
  // A sprite of cells cells of 4 x 3 pixels in one row.
  SpriteRecord* Strip(int32_t cells) {
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 4 * cells, 3, 0));
    TevSpriteSetOffsetRect(sprite, 4, 3);
    TevSpriteRectSetPos(sprite, 0, 0);
    return sprite;
  }
};

bool operator==(const TevRect& a, const TevRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(FrameAnimationTest, TableLoopsOrStopsOnTheLastEntry) {
  const TevRect first = {0, 0, 4, 3};
  const TevRect second = {4, 0, 8, 3};
  struct Case {
    int32_t secondNext;
    bool loops;
  };
  for (const Case& c : {Case{0, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.secondNext);
    AnimationFrame table[2] = {{first, 100, 1}, {second, 100, c.secondNext}};
    SpriteRecord* sprite = Strip(2);
    TaskRecord* task = Start([&] { return TevAnimationEx(sprite, table); });
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(RectOf(sprite) == first);
    // Frames 10 ms apart for a whole second: each entry lasts its 100 ms.
    for (int32_t elapsed = 10; elapsed <= 1000; elapsed += 10) {
      Frame(10);
      const int32_t entry = (elapsed / 100) % 2;
      if (c.loops || elapsed < 100) {
        ASSERT_EQ(TevAnimationGetAnimationPoint(task), entry) << elapsed;
        ASSERT_TRUE(RectOf(sprite) == (entry ? second : first)) << elapsed;
      } else if (elapsed >= 200) {
        ASSERT_EQ(TevAnimationGetAnimationPoint(task), -1) << elapsed;
        ASSERT_TRUE(RectOf(sprite) == second) << elapsed;
      }
    }
    EXPECT_EQ(TevAnimationRelease(task), 1);
    Frame(0);
  }
}

TEST_F(FrameAnimationTest, StopHoldsAndResetRestartsATable) {
  AnimationFrame table[2] = {{{0, 0, 4, 3}, 100, 1}, {{4, 0, 8, 3}, 100, -1}};
  SpriteRecord* sprite = Strip(2);
  TaskRecord* task = Start([&] { return TevAnimationEx(sprite, table); });
  EXPECT_EQ(TevAnimationStopEx(task), 1);
  Frame(500);
  EXPECT_EQ(TevAnimationGetAnimationPoint(task), 0);
  EXPECT_EQ(TevAnimationStartEx(task), 1);
  Frame(0);
  EXPECT_EQ(TevAnimationGetAnimationPoint(task), 1);
  Frame(100);
  EXPECT_EQ(TevAnimationGetAnimationPoint(task), -1);
  EXPECT_EQ(TevAnimationResetEx(task, table), 1);
  EXPECT_EQ(TevAnimationGetAnimationPoint(task), 0);
  EXPECT_TRUE(RectOf(sprite) == table[0].rect);
}

TEST_F(FrameAnimationTest, StripComesBackToCellZeroAndReportsTheWrapOnce) {
  SpriteRecord* sprite = Strip(4);
  TaskRecord* task = Start([&] { return TevAnimation(sprite, 1, 50); });
  ASSERT_NE(task, nullptr);
  for (int32_t elapsed = 10; elapsed < 200; elapsed += 10) {
    Frame(10);
    ASSERT_EQ(RectOf(sprite).left, 4 * (elapsed / 50)) << elapsed;
    ASSERT_EQ(TevAnimationLoopIs(task), 0) << elapsed;
  }
  Frame(10);
  EXPECT_EQ(RectOf(sprite).left, 0);
  EXPECT_EQ(TevAnimationLoopIs(task), 1);
  EXPECT_EQ(TevAnimationLoopIs(task), 0);
  EXPECT_EQ(TevAnimationGetTime(task), 50);
}

TEST_F(FrameAnimationTest, StripDownTheColumn) {
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 4, 9, 0));
  TevSpriteSetOffsetRect(sprite, 4, 3);
  TaskRecord* task = Start([&] { return TevAnimation(sprite, 2, 20); });
  Frame(20);
  EXPECT_EQ(RectOf(sprite).top, 3);
  Frame(20);
  EXPECT_EQ(RectOf(sprite).top, 6);
  Frame(20);
  EXPECT_EQ(RectOf(sprite).top, 0);
  EXPECT_EQ(TevAnimationLoopIs(task), 1);
}

TEST_F(FrameAnimationTest, StripWithoutDisplaySizeHasOneCell) {
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 8, 3, 0));
  TevSpriteSetOffsetRect(sprite, 0, 0);
  TaskRecord* task = Start([&] { return TevAnimation(sprite, 1, 30); });
  ASSERT_NE(task, nullptr);
  Frame(30);
  EXPECT_EQ(TevAnimationLoopIs(task), 1);
  Frame(30);
  EXPECT_EQ(TevAnimationLoopIs(task), 1);
}

TEST_F(FrameAnimationTest, ReleasedOrForeignTasksAreRefused) {
  SpriteRecord* sprite = Strip(2);
  TaskRecord* strip = Start([&] { return TevAnimation(sprite, 1, 50); });
  // A strip handle is no table animation, and the other way round.
  EXPECT_EQ(TevAnimationGetAnimationPoint(strip), -1);
  EXPECT_EQ(TevAnimationStopEx(strip), 0);
  EXPECT_EQ(TevAnimationRelease(strip), 1);
  Frame(0);
  EXPECT_EQ(TevAnimationGetTime(strip), -1);
  EXPECT_EQ(TevAnimationLoopIs(strip), 0);
  EXPECT_EQ(TevAnimationRelease(strip), 0);
  EXPECT_EQ(TevAnimationRelease(nullptr), 0);
  EXPECT_EQ(TevAnimationEx(nullptr, nullptr), nullptr);
  EXPECT_EQ(TevAnimation(nullptr, 1, 10), nullptr);
}

}  // namespace
