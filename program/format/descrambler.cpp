// The data-file scrambler: the table files' bodies, "graphic.dat" and
// "access.dat" are stored scrambled word by word with two fixed masks
// (script_format.h). Pure byte work on a caller's buffer; any thread.

#include "format/script_format.h"
#include "sys/byte_stream.h"

namespace adv {
namespace {

constexpr uint8_t RotateLeft(uint8_t value, unsigned bits) {
  bits &= 7;
  return bits == 0 ? value : static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}
constexpr uint8_t RotateRight(uint8_t value, unsigned bits) { return RotateLeft(value, 8 - (bits & 7)); }

}  // namespace

void UnscrambleBuffer(uint8_t* bytes, size_t length) {
  if (!bytes) return;
  const sys::ByteReader in(bytes, length);
  sys::ByteWriter out(bytes, length);
  for (size_t i = 0; i < length / 4; ++i) {
    const size_t at = 4 * i;
    bytes[at] = RotateLeft(bytes[at], static_cast<unsigned>((4 + i) % 8));
    out.putU32(at, in.u32(at) ^ ScrambleMaskFirst ^ ScrambleMaskSecond);
  }
}

void ScrambleBuffer(uint8_t* bytes, size_t length) {
  if (!bytes) return;
  const sys::ByteReader in(bytes, length);
  sys::ByteWriter out(bytes, length);
  for (size_t i = 0; i < length / 4; ++i) {
    const size_t at = 4 * i;
    out.putU32(at, in.u32(at) ^ ScrambleMaskFirst ^ ScrambleMaskSecond);
    bytes[at] = RotateRight(bytes[at], static_cast<unsigned>((4 + i) % 8));
  }
}

}  // namespace adv
