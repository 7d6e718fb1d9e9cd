// Bounded little-endian reads and writes of bytes held in memory: the one way
// the engine and the game program take fields out of files and put them into
// file images.
//
// Every access names its offset and is checked against the view: a field that
// does not lie wholly inside it reads as 0 (a copy out is zero-filled and
// reports false), and a write that would not fit writes nothing and reports
// false. So a parser that checks its sizes first never depends on that, and
// one that forgets still never touches a byte outside its input. Offsets are
// 64-bit so that an offset plus a length taken from a file cannot wrap.
//
// Header-only; views do not own their bytes. Any thread, on bytes the caller
// does not change meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace sys {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data), data ? size : 0) {}

  size_t size() const { return bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  // True when length bytes from offset lie inside the view.
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  uint8_t u8(uint64_t offset) const { return fits(offset, 1) ? bytes_[offset] : 0; }
  uint16_t u16(uint64_t offset) const {
    return fits(offset, 2) ? static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8) : 0;
  }
  uint32_t u32(uint64_t offset) const {
    if (!fits(offset, 4)) return 0;
    return uint32_t{bytes_[offset]} | uint32_t{bytes_[offset + 1]} << 8 | uint32_t{bytes_[offset + 2]} << 16 |
           uint32_t{bytes_[offset + 3]} << 24;
  }
  int32_t i32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }
  // A big-endian u32 (the few formats that store one, such as PNG's header).
  uint32_t u32BigEndian(uint64_t offset) const {
    if (!fits(offset, 4)) return 0;
    return uint32_t{bytes_[offset]} << 24 | uint32_t{bytes_[offset + 1]} << 16 | uint32_t{bytes_[offset + 2]} << 8 |
           uint32_t{bytes_[offset + 3]};
  }

  // Copies length bytes from offset; false (out zero-filled) when they do not
  // lie inside the view.
  bool copy(uint64_t offset, void* out, size_t length) const {
    if (!fits(offset, length)) {
      if (length) std::memset(out, 0, length);
      return false;
    }
    if (length) std::memcpy(out, bytes_.data() + offset, length);
    return true;
  }
  // The length bytes from offset as a view of their own; empty when they do
  // not lie inside this one.
  ByteReader sub(uint64_t offset, uint64_t length) const {
    return fits(offset, length) ? ByteReader(bytes_.subspan(offset, length)) : ByteReader();
  }

 private:
  std::span<const uint8_t> bytes_;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
  ByteWriter(void* data, size_t size) : bytes_(static_cast<uint8_t*>(data), data ? size : 0) {}

  size_t size() const { return bytes_.size(); }
  // True when length bytes from offset lie inside the view.
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  bool putU8(uint64_t offset, uint8_t value) { return putBytes(offset, &value, 1); }
  bool putU16(uint64_t offset, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return putBytes(offset, bytes, sizeof(bytes));
  }
  bool putU32(uint64_t offset, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return putBytes(offset, bytes, sizeof(bytes));
  }
  bool putI32(uint64_t offset, int32_t value) { return putU32(offset, static_cast<uint32_t>(value)); }
  // Copies length bytes to offset; false (nothing written) when they would
  // not lie inside the view.
  bool putBytes(uint64_t offset, const void* data, size_t length) {
    if (!fits(offset, length)) return false;
    if (length) std::memcpy(bytes_.data() + offset, data, length);
    return true;
  }

 private:
  std::span<uint8_t> bytes_;
};

}  // namespace sys
