// The LZ stream of the engine's GE and delta images, written: a writer that
// places literal runs and back references item by item (tests make streams of
// their own shape with it) and a greedy packer. Header only, so that the test
// fixtures and the image tools share it.
//
// Stream: a flag byte before each eight items, bit set for a back reference;
// a literal run is a count byte (0 to 255) and the bytes; a back reference is
// a 16-bit word v (distance v >> 4, up to 4095 bytes back), short (v & 8:
// length (v & 7) + 4) or long (a third byte b: length ((v & 7) << 8 | b) + 4,
// up to 2051 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace geimage {

using Bytes = std::vector<uint8_t>;

// An LZ stream written item by item: flag bytes are placed as the items come.
class LzWriter {
 public:
  void Literal(const Bytes& bytes) {
    Flag(false);
    stream_.push_back(uint8_t(bytes.size()));
    const size_t at = stream_.size();
    stream_.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(stream_.data() + at, bytes.data(), bytes.size());
  }
  // Short form: length 4 to 11.
  void ShortReference(uint32_t distance, uint32_t length) {
    Flag(true);
    const uint32_t v = distance << 4 | 8 | (length - 4);
    stream_.push_back(uint8_t(v));
    stream_.push_back(uint8_t(v >> 8));
  }
  // Long form: length 4 to 2051.
  void LongReference(uint32_t distance, uint32_t length) {
    Flag(true);
    const uint32_t n = length - 4;
    const uint32_t v = distance << 4 | (n >> 8);
    stream_.push_back(uint8_t(v));
    stream_.push_back(uint8_t(v >> 8));
    stream_.push_back(uint8_t(n));
  }
  // A flag byte whose remaining bits are set (references that never run).
  void FillFlagsWithReferences() {
    while (bit_ > 0 && bit_ < 8) stream_[flagAt_] |= uint8_t(1u << bit_++);
  }
  const Bytes& bytes() const { return stream_; }

 private:
  void Flag(bool reference) {
    if (bit_ == 8 || stream_.empty()) {
      flagAt_ = stream_.size();
      stream_.push_back(0);
      bit_ = 0;
    }
    if (reference) stream_[flagAt_] |= uint8_t(1u << bit_);
    ++bit_;
  }
  Bytes stream_;
  size_t flagAt_ = 0;
  int bit_ = 8;
};

// Packs data greedily: back references of 4 or more bytes within 4095 bytes
// (distances below 4 only in the short form), literal runs otherwise.
inline Bytes LzPack(const Bytes& data) {
  LzWriter writer;
  std::vector<int64_t> last(1 << 16, -1);
  auto hash = [&](size_t i) { return (data[i] * 2654435761u ^ data[i + 1] * 40503u ^ data[i + 2] * 977u) & 0xFFFF; };
  Bytes pending;
  size_t i = 0;
  while (i < data.size()) {
    size_t bestLength = 0, bestDistance = 0;
    if (i + 3 < data.size()) {
      // The last byte repeated (distance 1) and the hashed earlier position.
      const int64_t candidates[2] = {int64_t(i) - 1, last[hash(i)]};
      for (int64_t from : candidates) {
        if (from < 0 || i - size_t(from) > 4095) continue;
        size_t length = 0;
        while (i + length < data.size() && length < 2051 && data[size_t(from) + length] == data[i + length]) ++length;
        if (i - size_t(from) < 4 && length > 11) length = 11;
        if (length >= 4 && length > bestLength) bestLength = length, bestDistance = i - size_t(from);
      }
      last[hash(i)] = int64_t(i);
    }
    if (bestLength == 0) {
      pending.push_back(data[i++]);
      if (pending.size() == 255) writer.Literal(pending), pending.clear();
      continue;
    }
    if (!pending.empty()) writer.Literal(pending), pending.clear();
    if (bestLength <= 11)
      writer.ShortReference(uint32_t(bestDistance), uint32_t(bestLength));
    else
      writer.LongReference(uint32_t(bestDistance), uint32_t(bestLength));
    i += bestLength;
  }
  if (!pending.empty()) writer.Literal(pending);
  return writer.bytes();
}

}  // namespace geimage
