/*
 * Checks stdRand against the platform's sequence for seed 1, that 10000 draws stay within 0 to
 * StdRandMax, and that a reseed repeats the sequence.
 */
#include "sys/random.h"

#include <gtest/gtest.h>

TEST(StdRandTest, FollowsTheStandardSequence) {
  // The platform generator seeded with 1 starts 41, 18467, 6334, 26500, 19169.
  sys::stdSrand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int value : expected) EXPECT_EQ(sys::stdRand(), value);
}

TEST(StdRandTest, StaysInRangeAndReseeds) {
  sys::stdSrand(12345);
  int first = sys::stdRand();
  for (int i = 0; i < 10000; ++i) {
    int value = sys::stdRand();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, sys::StdRandMax);
  }
  sys::stdSrand(12345);
  EXPECT_EQ(sys::stdRand(), first);
}
