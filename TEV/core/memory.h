// Counted memory blocks and the shared load buffer.
//
// The load buffer is one 0x8000001-byte block into which loaders read a whole
// file before decoding it. The game thread and the work thread both load
// files, so it has a recursive lock: hold LoadBufferGuard for the whole time
// the buffer's contents are in use. A file larger than the buffer is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "TEV.h"

namespace tev {

inline constexpr uint32_t LoadBufferSize = 0x8000001;

// Reserves the buffer (pages are committed when first touched); false on failure.
bool LoadBufferCreate();
// Releases the buffer.
void LoadBufferRelease();
// The buffer, or null when it does not exist.
uint8_t* LoadBufferData();
// The lock every user of the buffer holds.
std::recursive_mutex& LoadBufferMutex();

class LoadBufferGuard {
 public:
  LoadBufferGuard() : lock_(LoadBufferMutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

// True when a file of size bytes fits the buffer; otherwise logs
// "file too large for the load buffer" with the name and returns false.
bool LoadBufferFits(uint64_t size, const char* name);

// A zero-filled counted block (freed with TevMemoryFree, like any other) for
// memory that is written whole, such as pixels: from 2 MiB up it is mapped
// in huge pages where the system allows them, so writing it all takes a
// first-touch fault per 2 MiB rather than per 4 KiB (on a virtual machine
// each fault is costly), at the price of rounding the block up to whole huge
// pages; such a block takes no memory until its bytes are written. Null on
// failure.
void* MemoryAllocDense(int32_t size);

// An allocator of dense blocks, for a container of pixels.
template <typename T>
struct DenseAllocator {
  using value_type = T;
  DenseAllocator() = default;
  template <typename U>
  DenseAllocator(const DenseAllocator<U>&) {}
  T* allocate(size_t count) {
    if (count > size_t{INT32_MAX} / sizeof(T)) throw std::bad_alloc();
    void* block = MemoryAllocDense(static_cast<int32_t>(count * sizeof(T)));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { TevMemoryFree(block); }
  template <typename U>
  bool operator==(const DenseAllocator<U>&) const {
    return true;
  }
};

}  // namespace tev
