// The image store: the active renderer's table of reference-counted image
// slots, and the two slot kinds (software pixels, GPU textures).
//
// Every ImageCreate and LoadMemory takes a slot of its own (reference count
// 1); images are never shared and names are kept but never looked up. The
// game thread uses the store inside RenderLock while image loads on the work
// thread use it outside, so taking and releasing a slot is guarded by the
// store's own lock. A slot's contents are written by the thread that took it
// before the image is handed to anyone else.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "TEV.h"
#include "media/pixels/pixel_buffer.h"

namespace tev {

namespace gpu {
class Texture;
}

inline constexpr size_t ImageSlotNameSize = 32;

// A slot of the software renderer.
struct ImageSlot {
  PixelBuffer pixels;  // pixels.pixels is null for an image that has none
  int32_t width;
  int32_t height;
  int32_t refCount;              // 0: free
  char name[ImageSlotNameSize];  // the name's bytes up to 32, zero-padded
};

// A slot of the GPU renderer.
struct TextureSlot {
  gpu::Texture* texture;  // the texture (its CPU copy and GL texture), null when none
  int32_t textureWidth;  // the allocated size (possibly rounded up)
  int32_t textureHeight;
  int32_t imageWidth;  // the picture at the texture's top-left corner
  int32_t imageHeight;
  int32_t refCount;  // 0: free
  char name[ImageSlotNameSize];
};

template <class Slot>
class ImageStore {
 public:
  // Frees what a slot holds when its last reference goes.
  using ReleaseContents = void (*)(Slot& slot);

  explicit ImageStore(ReleaseContents releaseContents) : releaseContents_(releaseContents) {}
  ~ImageStore() { Release(); }
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // capacity zeroed slots (a negative capacity counts as 0); false when the
  // table cannot be allocated.
  bool Create(int32_t capacity) {
    std::lock_guard lock(mutex_);
    ReleaseLocked();
    if (capacity <= 0) return true;
    const int64_t bytes = int64_t{capacity} * int64_t{sizeof(Slot)};
    if (bytes > INT32_MAX) return false;
    slots_ = static_cast<Slot*>(TevMemoryAlloc(static_cast<int32_t>(bytes), 1));
    if (!slots_) return false;
    capacity_ = capacity;
    return true;
  }

  // Releases every slot's contents, then the table.
  void Release() {
    std::lock_guard lock(mutex_);
    ReleaseLocked();
  }

  // The first free slot with reference count 1 and the name; null when full.
  Slot* Allocate(const char* name) {
    std::lock_guard lock(mutex_);
    if (used_ >= capacity_) return nullptr;
    for (int32_t i = 0; i < capacity_; ++i) {
      Slot& slot = slots_[i];
      if (slot.refCount != 0) continue;
      slot.refCount = 1;
      std::memset(slot.name, 0, sizeof(slot.name));
      if (name) std::memcpy(slot.name, name, strnlen(name, sizeof(slot.name)));
      ++used_;
      return &slot;
    }
    return nullptr;
  }

  // Drops one reference; at 0 clears the name and releases the contents.
  // 1, or 0 when the address is not a slot of the table or the slot is free
  // already (a second release changes nothing).
  int32_t ReleaseSlot(const void* address) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(address);
    if (!slot || slot->refCount <= 0) return 0;
    if (--slot->refCount > 0) return 1;
    std::memset(slot->name, 0, sizeof(slot->name));
    --used_;
    releaseContents_(*slot);
    return 1;
  }

  // The slot at address, or null when it is not one of the table's.
  Slot* Find(const void* address) const {
    if (!slots_ || !address) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto first = reinterpret_cast<uintptr_t>(slots_);
    if (at < first) return nullptr;
    const uintptr_t offset = at - first;
    if (offset % sizeof(Slot) != 0 || offset / sizeof(Slot) >= static_cast<uintptr_t>(capacity_)) return nullptr;
    return slots_ + offset / sizeof(Slot);
  }

  int32_t Capacity() const { return capacity_; }
  int32_t Used() {
    std::lock_guard lock(mutex_);
    return used_;
  }

 private:
  void ReleaseLocked() {
    for (int32_t i = 0; i < capacity_; ++i) {
      if (slots_[i].refCount != 0) releaseContents_(slots_[i]);
    }
    if (slots_) TevMemoryFree(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    used_ = 0;
  }

  ReleaseContents releaseContents_;
  std::mutex mutex_;  // guards the fields below
  Slot* slots_ = nullptr;
  int32_t capacity_ = 0;
  int32_t used_ = 0;  // slots whose reference count is not 0
};

}  // namespace tev
