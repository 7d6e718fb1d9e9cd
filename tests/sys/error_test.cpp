/*
 * Checks that a last error set on one thread stays on that thread and is unseen by others.
 */
#include "sys/error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(LastErrorTest, IsKeptPerThread) {
  sys::setLastError(sys::ErrorInvalidHandle);
  uint32_t seenByOtherThread = 12345;
  std::thread other([&] { seenByOtherThread = sys::lastError(); });
  other.join();
  EXPECT_EQ(seenByOtherThread, sys::ErrorSuccess);
  EXPECT_EQ(sys::lastError(), 6u);
  // Reset so later tests on this thread start from success.
  sys::setLastError(sys::ErrorSuccess);
}
