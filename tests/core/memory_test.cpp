#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/memory.h"
#include "support/capture.h"
#include "sys/address_sanitizer.h"

namespace {

// Where a block is allocated and freed, relative to the engine state.
enum class When { Before, During, InEarlierState };

TEST(MemoryWithoutEngineTest, OnlyCountedBlocksAreCountedOff) {
  struct Case {
    When allocated;
    int32_t countBeforeFree;
    int32_t countAfterFree;
  };
  const Case cases[] = {
      {When::Before, 0, 0},          // allocated before the engine: never counted
      {When::InEarlierState, 0, 0},  // counted by an engine state that is gone
      {When::During, 1, 0},
  };
  for (const Case& c : cases) {
    void* block = nullptr;
    if (c.allocated == When::Before) block = TevMemoryAlloc(16, 0);
    if (c.allocated == When::InEarlierState) {
      ASSERT_NE(tev::SystemCreate(), nullptr);
      block = TevMemoryAlloc(16, 0);
      tev::SystemDestroy();
    }
    ASSERT_NE(tev::SystemCreate(), nullptr);
    if (c.allocated == When::During) block = TevMemoryAlloc(16, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TevGetAllocCount(), c.countBeforeFree) << static_cast<int>(c.allocated);
    EXPECT_EQ(TevMemoryFree(block), 1);
    EXPECT_EQ(TevGetAllocCount(), c.countAfterFree) << static_cast<int>(c.allocated);
    tev::SystemDestroy();
  }
  // Freed after the engine is gone: nothing to count.
  ASSERT_NE(tev::SystemCreate(), nullptr);
  void* after = TevMemoryAlloc(16, 0);
  tev::SystemDestroy();
  EXPECT_EQ(TevMemoryFree(after), 1);
  EXPECT_EQ(TevGetAllocCount(), 0);
}

// A host that sets up the search list before TevInit: engine initialisation
// replaces that list, whose blocks were never counted, and the leak count
// stays exact.
TEST(MemoryWithoutEngineTest, SearchListMadeBeforeTheEngineLeavesTheCountExact) {
  ASSERT_EQ(TevSystemPathInit(), 1);
  ASSERT_EQ(TevSystemPathSet("early"), 1);
  ASSERT_NE(tev::SystemCreate(), nullptr);
  ASSERT_EQ(TevSystemPathInit(), 1);
  EXPECT_EQ(TevGetAllocCount(), 1) << "only the new list head is counted";
  ASSERT_EQ(TevSystemPathSet("data"), 1);
  ASSERT_EQ(TevSystemPathUninit(), 1);
  EXPECT_EQ(TevGetAllocCount(), 0);
  tev::SystemDestroy();
}

class MemoryTest : public EngineStateTest {};

TEST_F(MemoryTest, CountsLiveBlocksFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) TevMemoryFree(TevMemoryAlloc(8, 0));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(TevGetAllocCount(), 0);
  void* a = TevMemoryAlloc(8, 0);
  void* b = TevMemoryAlloc(0, 0);
  EXPECT_NE(b, nullptr) << "a zero-size block is still a block";
  EXPECT_EQ(TevGetAllocCount(), 2);
  TevMemoryFree(a);
  TevMemoryFree(b);
  EXPECT_EQ(TevMemoryFree(nullptr), 0);
  EXPECT_EQ(TevGetAllocCount(), 0);
}

TEST_F(MemoryTest, ZeroFillFlag) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(4096, 1));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0);
  TevMemoryFree(block);
}

// Dense blocks (pixels) are zero-filled counted blocks like any other, of
// every size: small ones from the allocator, large ones mapped on their own
// (in huge pages where the system offers them); TevMemoryFree frees both and
// counts them off.
TEST_F(MemoryTest, DenseBlocksAreZeroedCountedAndFreedAtEverySize) {
  for (int32_t size : {0, 16, 1 << 20, (2 << 20) - 16, 2 << 20, 1280 * 720 * 4 + 4}) {
    auto* block = static_cast<uint8_t*>(tev::MemoryAllocDense(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(TevGetAllocCount(), 1) << size;
    bool zero = true;
    for (int32_t i = 0; i < size; i += 4093) zero = zero && block[i] == 0;
    if (size > 0) zero = zero && block[size - 1] == 0;
    EXPECT_TRUE(zero) << size;
    if (size > 0) std::memset(block, 0xA5, size_t(size));  // every byte is the caller's
    EXPECT_EQ(TevMemoryFree(block), 1) << size;
    EXPECT_EQ(TevGetAllocCount(), 0) << size;
  }
  EXPECT_EQ(tev::MemoryAllocDense(-1), nullptr);
}

// How many pages of the size bytes at block are resident (in memory).
size_t ResidentPages(const uint8_t* block, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // From the block's first whole page (the one it starts in may be shared).
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(block) + size;
  std::vector<unsigned char> resident((to - from + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return SIZE_MAX;
  size_t count = 0;
  for (unsigned char flags : resident) count += flags & 1;
  return count;
}

// A large dense block takes no memory until its bytes are written: a buffer
// made but not used yet (an effect surface before the first effect) costs
// the start-up nothing. Where the system offers huge pages, which such a
// block is mapped in.
TEST_F(MemoryTest, ALargeDenseBlockTakesNoMemoryUntilItIsWritten) {
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string text((std::istreambuf_iterator<char>(policy)), std::istreambuf_iterator<char>());
  if (text.find('[') == std::string::npos || text.find("[never]") != std::string::npos)
    GTEST_SKIP() << "no huge pages offered";
  constexpr size_t Size = 1280 * 720 * 4;
  auto* block = static_cast<uint8_t*>(tev::MemoryAllocDense(int32_t{Size}));
  ASSERT_NE(block, nullptr);
#if !defined(TEV_ADDRESS_SANITIZER)
  EXPECT_EQ(ResidentPages(block, Size), 0u);
#endif
  std::memset(block, 0x5A, Size);
  EXPECT_GT(ResidentPages(block, Size), 0u);
  EXPECT_EQ(block[Size - 1], 0x5A);
  EXPECT_EQ(TevMemoryFree(block), 1);
}

TEST_F(MemoryTest, FailedAllocationWritesTheFixedLineAndIsNotCounted) {
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevMemoryAlloc(-1, 0), nullptr);
  EXPECT_EQ(capture.text(), "MemoryAllocFail...\n");
  EXPECT_EQ(TevGetAllocCount(), 0);
}

TEST_F(MemoryTest, LoadBufferReportsItsSizeAndIsUsable) {
  EXPECT_EQ(TevGetlpPool(), nullptr) << "no buffer before it is created";
  ASSERT_TRUE(tev::LoadBufferCreate());
  int32_t size = 0;
  void* pool = GetMemoryPool(&size);
  EXPECT_EQ(size, 0x8000001);
  EXPECT_EQ(pool, TevGetlpPool());
  EXPECT_EQ(GetMemoryPool(nullptr), pool) << "a null pointer gets no size";
  auto* bytes = static_cast<uint8_t*>(pool);
  bytes[0] = 1;
  bytes[0x8000000] = 2;  // the last byte is usable
  EXPECT_EQ(TevGetAllocCount(), 0) << "the load buffer is not a counted block";
  tev::LoadBufferRelease();
  EXPECT_EQ(TevGetlpPool(), nullptr);
}

TEST_F(MemoryTest, LoadBufferRefusesFilesLargerThanItself) {
  testing_support::DebugOutputCapture capture;
  EXPECT_TRUE(tev::LoadBufferFits(0x8000001, "big.pgd"));
  EXPECT_FALSE(tev::LoadBufferFits(0x8000002, "huge.pgd"));
  EXPECT_NE(capture.text().find("file too large for the load buffer: huge.pgd"), std::string::npos);
}

TEST_F(MemoryTest, LoadBufferLockKeepsUsersApart) {
  ASSERT_TRUE(tev::LoadBufferCreate());
  auto* buffer = static_cast<uint32_t*>(TevGetlpPool());
  std::atomic<bool> torn{false};
  auto user = [&](uint32_t mark) {
    for (int i = 0; i < 200; ++i) {
      tev::LoadBufferGuard guard;
      TevLoadBufferLock();  // the exported lock is the same, recursive lock
      for (int w = 0; w < 1024; ++w) buffer[w] = mark;
      for (int w = 0; w < 1024; ++w)
        if (buffer[w] != mark) torn = true;
      TevLoadBufferUnlock();
    }
  };
  std::thread game(user, 1u), work(user, 2u);
  game.join();
  work.join();
  EXPECT_FALSE(torn);
  tev::LoadBufferRelease();
}

}  // namespace
