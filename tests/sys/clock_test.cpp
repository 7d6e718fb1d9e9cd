/*
 * Tests the fake clock. It starts at a given millisecond count, moves only by sleepMs or
 * clockAdvance, and reports each sleep to an observer. Its count wraps at 32 bits. The real
 * clock's sleep is tested as well.
 */
#include "sys/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FakeClockTest : public ::testing::Test {
 protected:
  // Removing the fake after each test keeps RealClockTest on the real clock.
  void TearDown() override { sys::clockRemoveFake(); }
};

TEST_F(FakeClockTest, SleepAdvancesFakeTimeAndIsObserved) {
  sys::clockInstallFake(1000);
  std::vector<uint32_t> sleeps;
  sys::clockSetSleepObserver([&](uint32_t ms) { sleeps.push_back(ms); });
  EXPECT_EQ(sys::timeMs(), 1000u);
  sys::sleepMs(11);
  sys::sleepMs(1);
  EXPECT_EQ(sys::timeMs(), 1012u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{11, 1}));
}

TEST_F(FakeClockTest, TimeWrapsAsUnsigned32Bit) {
  sys::clockInstallFake(0xFFFFFFF0u);
  sys::clockAdvance(0x20);
  EXPECT_EQ(sys::timeMs(), 0x10u);
  // Differences taken as unsigned 32-bit stay right across the wrap.
  EXPECT_EQ(sys::timeMs() - 0xFFFFFFF0u, 0x20u);
}

TEST(RealClockTest, IsMonotonicAndSleeps) {
  uint32_t start = sys::timeMs();
  sys::sleepMs(5);
  uint32_t elapsed = sys::timeMs() - start;
  EXPECT_GE(elapsed, 5u);
  EXPECT_LT(elapsed, 5000u);
}

}  // namespace
