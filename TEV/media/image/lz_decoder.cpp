// The LZ stream of GE and delta images: flag bytes whose bits, least
// significant first, announce eight items each; 0 a literal run (count byte,
// then that many bytes), 1 a back reference (a 16-bit word: distance in its
// upper 12 bits; bit 3 set: length (v & 7) + 4; clear: a third byte b follows
// and the length is (((v & 7) << 8) | b) + 4).
//
// Back references copy as if byte by byte, so a distance smaller than the
// length repeats the last bytes.
//
// Two ways to copy give the same bytes. Away from the end of the output (and,
// for literal runs, of the input) items are copied in fixed 8- to 32-byte
// pieces that may write up to 31 bytes past the item; those bytes lie beyond
// the output position and the next items overwrite them. A reference of
// distance 16 or more copies pieces no longer than the distance, each of
// which reads only bytes already final: the byte-by-byte result. A shorter
// distance repeats one period: its bytes are doubled in a register into a
// 16-byte pattern, stored again and again a whole number of periods apart.
// Near the end every item is copied exactly. Every bound is tested before
// each item in both ways.
// Pure function of its buffers; any thread.
#include "media/image/lz_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/error_report.h"

namespace tev {
namespace {

// Room past its end that a reference copied in fixed-size pieces may write
// into: less than one 32-byte piece.
constexpr size_t ReferenceSlack = 32;
// A literal run of at most 255 bytes rounded up to 32-byte pieces.
constexpr size_t LiteralSpan = 256;

// Fixed-size pieces; a piece never overlaps its own source (a literal run
// comes from the input, a reference piece from at least its size back).
inline void Copy16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
inline void Copy32(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 32); }

inline uint64_t Load64(const uint8_t* from) {
  uint64_t word;
  std::memcpy(&word, from, 8);
  return word;
}

// The first `count` bytes of a word (count below 8).
inline uint64_t LowBytes(uint64_t word, size_t count) { return word & ((uint64_t{1} << (8 * count)) - 1); }

// The reference of distance d and length n at target, in fixed-size pieces
// (room for n + ReferenceSlack bytes at target).
inline void CopyReferenceFast(uint8_t* target, size_t distance, size_t length) {
  const uint8_t* from = target - distance;
  if (distance >= 32) {
    for (size_t i = 0; i < length; i += 32) Copy32(target + i, from + i);
    return;
  }
  if (distance >= 16) {
    for (size_t i = 0; i < length; i += 16) Copy16(target + i, from + i);
    return;
  }
  // The 16 bytes that follow `from` with period d. The words read may reach
  // past target (still inside the output); only the period's own bytes are
  // kept.
  uint64_t low, high;
  if (distance >= 8) {
    low = Load64(from);
    high = LowBytes(Load64(from + 8), distance - 8) | low << (8 * (distance - 8));
  } else {
    low = LowBytes(Load64(from), distance);
    for (size_t width = distance; width < 8; width *= 2) low |= low << (8 * width);
    // Bytes 8 to 15 start (8 mod d) bytes into the period.
    const size_t phase = 8 % distance;
    high = low >> (8 * phase) | low << (8 * (distance - phase));
  }
  uint8_t pattern[16];
  std::memcpy(pattern, &low, 8);
  std::memcpy(pattern + 8, &high, 8);
  const size_t stride = 16 / distance * distance;
  for (size_t i = 0; i < length; i += stride) std::memcpy(target + i, pattern, 16);
}

// The same reference copied exactly, for the end of the output.
inline void CopyReferenceExact(uint8_t* target, size_t distance, size_t length) {
  const uint8_t* from = target - distance;
  if (distance == 1) {
    std::memset(target, *from, length);
    return;
  }
  // Chunks no longer than the distance never overlap their own source, and
  // each reads only bytes already written: the byte-by-byte result.
  size_t done = 0;
  while (done < length) {
    const size_t chunk = std::min(distance, length - done);
    std::memcpy(target + done, from + done, chunk);
    done += chunk;
  }
}

}  // namespace

bool GeLzDecompress(std::span<uint8_t> destination, std::span<const uint8_t> source) {
  uint8_t* out = destination.data();
  const size_t outSize = destination.size();
  const uint8_t* in = source.data();
  const size_t inSize = source.size();
  size_t written = 0;
  size_t read = 0;
  unsigned flags = 0;
  int itemsLeft = 0;

  // The test for the end is made before each item, so flag bits left over
  // when the unpacked size is reached are ignored.
  while (written < outSize) {
    if (itemsLeft == 0) {
      if (read >= inSize) break;
      flags = in[read++];
      itemsLeft = 8;
    }
    const bool reference = flags & 1;
    flags >>= 1;
    --itemsLeft;

    if (!reference) {
      if (read >= inSize) break;
      const size_t count = in[read++];
      if (inSize - read < count) break;
      if (inSize - read >= LiteralSpan && outSize - written >= LiteralSpan) {
        for (size_t i = 0; i < count; i += 32) Copy32(out + written + i, in + read + i);
        written += count;
      } else {
        const size_t kept = std::min(count, outSize - written);
        std::memcpy(out + written, in + read, kept);
        written += kept;
      }
      read += count;
      continue;
    }

    if (inSize - read < 2) break;
    const unsigned word = in[read] | (in[read + 1] << 8);
    read += 2;
    const size_t distance = word >> 4;
    size_t length;
    if (word & 8) {
      length = (word & 7) + 4;
    } else {
      if (read >= inSize) break;
      length = ((static_cast<size_t>(word & 7) << 8) | in[read++]) + 4;
    }
    if (distance == 0 || distance > written) {
      LogError("packed image data refused: back reference %zu bytes before output position %zu", distance, written);
      return false;
    }
    if (outSize - written >= length + ReferenceSlack) {
      CopyReferenceFast(out + written, distance, length);
    } else {
      length = std::min(length, outSize - written);
      CopyReferenceExact(out + written, distance, length);
    }
    written += length;
  }

  if (written < outSize) {
    LogError("packed image data refused: the stream ends after %zu of %zu bytes", written, outSize);
    return false;
  }
  return true;
}

}  // namespace tev
