// Counted blocks (TevMemoryAlloc / TevMemoryFree) and the shared load buffer.
// Blocks are counted only while the engine state exists, atomically, since
// the UI, game and work threads all allocate.
//
// Every block carries a small header before the caller's bytes that names the
// engine state which counted it (0: none). A block is counted off only by the
// state that counted it: one allocated before TevInit (a host's early
// TevSystemPathInit) or by an earlier engine state leaves the count alone.
// A dense block of huge pages is a mapping of its own, which the header
// names, so TevMemoryFree unmaps it rather than handing it to the allocator;
// its header lies alone in the small page before the huge pages.
#include "core/memory.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/error_report.h"
#include "sys/address_sanitizer.h"
#include "sys/debug_output.h"

namespace tev {
namespace {

uint8_t* g_loadBuffer = nullptr;  // created and released on the UI thread

// The header in front of every counted block; its size keeps the caller's
// bytes aligned as the allocator aligns them.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  uint32_t countedBy;    // memoryCounter of the engine state that counted it, or 0
  uint32_t mappedPages;  // a block mapped on its own in huge pages: their number; 0 from the allocator
};
static_assert(sizeof(BlockHeader) == alignof(std::max_align_t));

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

constexpr size_t HugePageBytes = size_t{2} << 20;

// True when the system hands out huge pages to memory that asks for them.
[[maybe_unused]] bool HugePagesOffered() {
  static const bool offered = [] {
    char text[128] = {};
    FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!file) return false;
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = 0;
    return std::strstr(text, "[never]") == nullptr && std::strstr(text, "[") != nullptr;
  }();
  return offered;
}

constexpr size_t SmallPageBytes = 4096;

// A mapping for size bytes in whole huge pages, aligned to a huge page so
// that every one of them can be one, behind one small page that holds only
// the header at its end: writing the header touches that small page alone,
// so a block costs no memory until its own bytes are written (a block made
// but not used yet, such as an effect surface, costs nothing). Null when no
// mapping is had.
[[maybe_unused]] BlockHeader* MapHugePages(size_t size) {
  const size_t bytes = (size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  // Mapped one huge page too long, then trimmed to the small page and the
  // aligned huge pages after it.
  const size_t length = SmallPageBytes + bytes + HugePageBytes;
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + SmallPageBytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  const uintptr_t first = aligned - SmallPageBytes, end = start + length;
  if (first > start) munmap(raw, first - start);
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
  header->mappedPages = static_cast<uint32_t>(bytes / HugePageBytes);
  return header;
}

// Unmaps a block of MapHugePages.
void UnmapHugePages(BlockHeader* header) {
  const auto aligned = reinterpret_cast<uintptr_t>(header + 1);
  munmap(reinterpret_cast<void*>(aligned - SmallPageBytes),
         SmallPageBytes + size_t{header->mappedPages} * HugePageBytes);
}

// Counts a new block of the current engine state.
void* Counted(BlockHeader* header) {
  header->countedBy = 0;
  if (TevSystem* system = g_system) {
    header->countedBy = system->memoryCounter;
    system->liveBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  return header + 1;
}

}  // namespace

bool LoadBufferCreate() {
  if (g_loadBuffer) return true;
  void* block = mmap(nullptr, LoadBufferSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return false;
  g_loadBuffer = static_cast<uint8_t*>(block);
  if (g_system) g_system->loadBufferSize = LoadBufferSize;
  return true;
}

void LoadBufferRelease() {
  if (!g_loadBuffer) return;
  munmap(g_loadBuffer, LoadBufferSize);
  g_loadBuffer = nullptr;
}

uint8_t* LoadBufferData() { return g_loadBuffer; }

void* MemoryAllocDense(int32_t size) {
  if (size < 0) return nullptr;
#if !defined(TEV_ADDRESS_SANITIZER)
  // Sanitizer builds keep every block with the allocator, which watches its edges.
  if (static_cast<size_t>(size) >= HugePageBytes && HugePagesOffered())
    if (BlockHeader* header = MapHugePages(static_cast<size_t>(size))) return Counted(header);
#endif
  return TevMemoryAlloc(size, 1);
}

std::recursive_mutex& LoadBufferMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool LoadBufferFits(uint64_t size, const char* name) {
  if (size <= LoadBufferSize) return true;
  LogError("file too large for the load buffer: %s (%llu bytes, at most %u)", name ? name : "",
           static_cast<unsigned long long>(size), LoadBufferSize);
  return false;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI void* TevMemoryAlloc(int32_t size, uint32_t flags) {
  void* raw = nullptr;
  if (size >= 0) {
    size_t bytes = sizeof(BlockHeader) + static_cast<size_t>(size);
    raw = (flags & 1) ? std::calloc(1, bytes) : std::malloc(bytes);
  }
  if (!raw) {
    sys::debugOutput("MemoryAllocFail...\n");
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->mappedPages = 0;
  return Counted(header);
}

TEVAPI int32_t TevMemoryFree(void* block) {
  if (!block) return 0;
  BlockHeader* header = HeaderOf(block);
  TevSystem* system = g_system;
  if (system && header->countedBy == system->memoryCounter)
    system->liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  if (header->mappedPages) {
    UnmapHugePages(header);
  } else {
    std::free(header);
  }
  return 1;
}

TEVAPI int32_t TevGetAllocCount(void) {
  return g_system ? g_system->liveBlocks.load(std::memory_order_relaxed) : 0;
}

TEVAPI void* TevGetlpPool(void) { return LoadBufferData(); }

TEVAPI void* GetMemoryPool(int32_t* size) {
  if (size) *size = static_cast<int32_t>(LoadBufferSize);
  return LoadBufferData();
}

TEVAPI void TevLoadBufferLock(void) { LoadBufferMutex().lock(); }
TEVAPI void TevLoadBufferUnlock(void) { LoadBufferMutex().unlock(); }

}  // extern "C"
