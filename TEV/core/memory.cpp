// Counted blocks (TevMemoryAlloc / TevMemoryFree) and the shared load buffer.
// Blocks are counted only while the engine state exists, atomically, since
// the UI, game and work threads all allocate.
#include "memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "TEV.h"
#include "engine_state.h"
#include "error_report.h"
#include "sys/debug_output.h"

namespace tev {
namespace {

uint8_t* g_loadBuffer = nullptr;  // created and released on the UI thread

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
  void* block = nullptr;
  if (size >= 0) {
    size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    block = (flags & 1) ? std::calloc(1, bytes) : std::malloc(bytes);
  }
  if (!block) {
    sys::debugOutput("MemoryAllocFail...\n");
    return nullptr;
  }
  if (g_system) g_system->liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

TEVAPI int32_t TevMemoryFree(void* block) {
  if (!block) return 0;
  std::free(block);
  if (g_system) g_system->liveBlocks.fetch_sub(1, std::memory_order_relaxed);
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
