// The .ani assembler: turns a text listing into an animation file, for the
// tests, the fuzz seeds and the demo.
//
// Listing: one opcode per line, by name or number, with its operands as
// decimal (or 0x hexadecimal) integers; '#' starts a comment. Directives:
//   .label n   label n names the next opcode
//   .start     the start offset is the next opcode (default: offset 0)
//   .byte v    one raw byte (for damaged files)
// Names: move 0, wait 1, scale 2, alpha 3, rotate 4, end 5, add 7,
// wait_random 8, jump 10, sub 11, cell 12, rect 13, move_in 14, move_out 15,
// move_to 17, move_sine 18, keep 19, toward 20, circle 21, circle_return 22,
// prologue 252, prologue_end 253, pause 254, stop 255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aniasm {

struct AssembleResult {
  bool ok = false;
  std::vector<uint8_t> bytes;
  std::string errors;  // "line n: ..." lines
};

AssembleResult Assemble(const std::string& listing);

}  // namespace aniasm
