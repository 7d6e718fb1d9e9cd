// The data-file scrambler: the table files' bodies, "graphic.dat" and
// "access.dat" are stored scrambled word by word with two fixed masks
// (script_format.h). Pure byte work on a caller's buffer; any thread.

#include "format/script_format.h"

namespace adv {
namespace {

constexpr uint8_t RotateLeft(uint8_t value, unsigned bits) {
  bits &= 7;
  return bits == 0 ? value : static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}
constexpr uint8_t RotateRight(uint8_t value, unsigned bits) { return RotateLeft(value, 8 - (bits & 7)); }

uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void StoreWord(uint8_t* p, uint32_t word) {
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
  p[2] = static_cast<uint8_t>(word >> 16);
  p[3] = static_cast<uint8_t>(word >> 24);
}

}  // namespace

void UnscrambleBuffer(uint8_t* bytes, size_t length) {
  if (!bytes) return;
  size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    uint8_t* p = bytes + 4 * i;
    p[0] = RotateLeft(p[0], static_cast<unsigned>((4 + i) % 8));
    StoreWord(p, LoadWord(p) ^ ScrambleMaskFirst ^ ScrambleMaskSecond);
  }
}

void ScrambleBuffer(uint8_t* bytes, size_t length) {
  if (!bytes) return;
  size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    uint8_t* p = bytes + 4 * i;
    StoreWord(p, LoadWord(p) ^ ScrambleMaskFirst ^ ScrambleMaskSecond);
    p[0] = RotateRight(p[0], static_cast<unsigned>((4 + i) % 8));
  }
}

}  // namespace adv
