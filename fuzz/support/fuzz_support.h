// What the fuzz targets share: a silent debug output (every refusal logs, and
// a run makes millions), a cursor that takes length-prefixed parts from the
// front of the input, the copy of input bytes into a counted engine block
// as the loaders hand files over, and a file in memory for readers that open
// a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "TEV.h"
#include "sys/debug_output.h"

namespace fuzz {

// Silences the debug output for the rest of the run; cheap after the first call.
inline void QuietLog() {
  static const bool quiet = [] {
    sys::setDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
}

// The fuzz input, taken part by part from its front. A length that reaches
// past the end takes what is left, so every cut is exercised.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The next count bytes (fewer at the end).
  std::span<const uint8_t> Take(size_t count) {
    if (count > size_) count = size_;
    std::span<const uint8_t> part(data_, count);
    data_ += count;
    size_ -= count;
    return part;
  }
  // A part behind a one-byte length; empty when nothing is left.
  std::span<const uint8_t> TakeU8Part() {
    if (size_ < 1) return {};
    return Take(Take(1)[0]);
  }
  // A part behind a two-byte little-endian length; false (nothing taken)
  // when the length itself is cut off.
  bool TakeU16Part(std::span<const uint8_t>* part) {
    if (size_ < 2) return false;
    const std::span<const uint8_t> length = Take(2);
    *part = Take(length[0] | static_cast<size_t>(length[1]) << 8);
    return true;
  }
  // Everything not taken yet.
  std::span<const uint8_t> Rest() { return Take(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A copy of bytes in a counted engine block followed by extra zero bytes;
// null when the block cannot be had.
inline uint8_t* EngineBlock(std::span<const uint8_t> bytes, size_t extra = 0) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes.size() + extra), 1));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// A file that lives in memory only (nothing is left behind when the run
// ends or crashes), refilled for every input and opened by its path as any
// file: /proc/self/fd/N, which opens the same bytes again.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("tev_fuzz", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes bytes the whole file; false when the file cannot be had.
  bool Fill(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace fuzz
