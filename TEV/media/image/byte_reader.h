// Little-endian fields of a file image held in memory. Every read is bounded
// by the view: a field that does not lie wholly inside it reads as 0, so a
// parser that checks sizes first never depends on that, and one that forgets
// still reads nothing outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tev {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  // True when length bytes from offset lie inside the view.
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  uint8_t u8(uint64_t offset) const { return fits(offset, 1) ? bytes_[offset] : 0; }
  uint16_t u16(uint64_t offset) const {
    return fits(offset, 2) ? uint16_t(bytes_[offset] | bytes_[offset + 1] << 8) : 0;
  }
  uint32_t u32(uint64_t offset) const {
    if (!fits(offset, 4)) return 0;
    return uint32_t(bytes_[offset]) | uint32_t(bytes_[offset + 1]) << 8 | uint32_t(bytes_[offset + 2]) << 16 |
           uint32_t(bytes_[offset + 3]) << 24;
  }
  int32_t i32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace tev
