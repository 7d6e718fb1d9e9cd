/*
 * Tests a four-entry table of random values filled from the standard generator. TevRandomEx walks
 * the table and wraps, and TevRandomGetSeed and TevRandomSetSeed copy at most the table's size and
 * nothing for a non-positive count. TevRandomReset refills the table and rewinds, and TevRandom
 * reads the table only in debug mode.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/random_table.h"
#include "sys/random.h"

namespace {

// Seeding with 7 before creating the table makes its four entries the first four stdRand values
// after that seed.
class RandomTableTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    sys::stdSrand(7);
    ASSERT_TRUE(tev::RandomTableCreate(4));
  }
  void TearDown() override {
    tev::RandomTableRelease();
    EngineStateTest::TearDown();
  }
};

TEST_F(RandomTableTest, ExWrapsAfterSizeValues) {
  std::vector<int32_t> firstRound;
  for (int i = 0; i < 4; ++i) firstRound.push_back(TevRandomEx());
  // The fifth call shows the index wrapping from 3 back to 0.
  EXPECT_EQ(TevRandomEx(), firstRound[0]) << "size + 1 calls return the first value again";
  sys::stdSrand(7);
  for (int32_t value : firstRound) EXPECT_EQ(value, sys::stdRand()) << "filled from the standard generator";
}

struct SeedCase {
  int32_t count;
  int32_t expectedGet;  // result of TevRandomGetSeed
  int32_t expectedSet;  // result of TevRandomSetSeed
  int copied;           // entries actually written by either call
};

TEST_F(RandomTableTest, SeedCopiesAreBoundedByTableAndCount) {
  // Get returns the count clamped to 0..4, and Set returns one less. For example, count 9 copies 4
  // entries, Get returns 4 and Set returns 3; a count of zero or less gives -1 from Set.
  const SeedCase cases[] = {
      {0, 0, -1, 0},
      {2, 2, 1, 2},
      {4, 4, 3, 4},
      {9, 4, 3, 4},    // larger than the table: exactly the table
      {-1, 0, -1, 0},  // negative: nothing, never a huge unsigned count
      {INT32_MIN, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The -7 fill marks slots the copy must leave untouched.
    std::vector<int32_t> out(16, -7);
    EXPECT_EQ(TevRandomGetSeed(out.data(), c.count), c.expectedGet);
    for (int i = c.copied; i < 16; ++i) EXPECT_EQ(out[i], -7) << "written past the copy at " << i;

    std::vector<int32_t> in = {100, 101, 102, 103, 104, 105, 106, 107, 108};
    TevRandomEx();  // move the index off 0
    int32_t before[4];
    TevRandomGetSeed(before, 4);
    EXPECT_EQ(TevRandomSetSeed(in.data(), c.count), c.expectedSet);
    int32_t after[4];
    TevRandomGetSeed(after, 4);
    // Entries past the copied count keep their earlier values.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], i < c.copied ? in[i] : before[i]);
    EXPECT_EQ(TevRandomEx(), after[0]) << "set resets the index";
  }
}

TEST_F(RandomTableTest, ResetRefillsAndRewinds) {
  TevRandomEx();
  sys::stdSrand(99);
  TevRandomReset();
  sys::stdSrand(99);
  int32_t expected = sys::stdRand();
  EXPECT_EQ(TevRandomEx(), expected);
}

TEST_F(RandomTableTest, RandomUsesTheTableOnlyInDebugMode) {
  int32_t table[4];
  TevRandomGetSeed(table, 4);
  tev::g_system->params.debug = 1;
  EXPECT_EQ(TevRandom(), table[0]);
  tev::g_system->params.debug = 0;
  // With debug off, TevRandom returns the next stdRand value, so reseeding with 3 predicts it.
  sys::stdSrand(3);
  int32_t expected = sys::stdRand();
  sys::stdSrand(3);
  EXPECT_EQ(TevRandom(), expected);
}

// Without the fixture no table exists: TevRandomEx returns 0 and GetSeed copies nothing.
TEST(RandomWithoutEngineTest, FallsBackToTheStandardGenerator) {
  sys::stdSrand(5);
  int32_t expected = sys::stdRand();
  sys::stdSrand(5);
  EXPECT_EQ(TevRandom(), expected);
  EXPECT_EQ(TevRandomEx(), 0);
  int32_t out[2] = {9, 9};
  EXPECT_EQ(TevRandomGetSeed(out, 2), 0);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
