// The script translated for the interpreter loop: one record per code word,
// made as if an instruction began at that word, so that any jump target and
// any PC a command leaves behind has its record. A record names the loop's
// code for it (direct threading) and its operands already resolved: the cells
// of registers, value-stack slots and the frame base (fixed cells of
// ScriptContext, named by their byte offset), immediates, and jump targets
// with their labels looked up in Point.dat.
//
// The loop's checked turn runs, exactly as the loop without translation runs
// them, commands and the instructions that may change what the loop tests
// (op_call, ret, op_reset, op_end), words outside group 1 and instructions cut
// off by the end of the code. The checked core instruction runs operands in
// the memories, the locals and Mem.dat, out-of-range registers, immediates
// written to (dst), gosub, op_enter, op_leave, jumps through a cell, labels
// that Point.dat lacks and jumps that land between words or past the end
// (where the checked turn then takes over).
//
// A two-operand instruction whose next instruction is an op_jz on a cell (a
// test and its branch: "lt r3, 10" then "jz done, r3") runs joined with it,
// one record's code for both, and so does an op_mov before such a pair (the
// whole test of a condition: "mov r3, r1" first).
//
// Nothing writes into the code buffer, so a translation stays valid until the
// script or a table is installed again or freed (script_load.cpp), which
// forgets it. Size: 17 bytes per code word; a script larger than the loader
// accepts (MaxScriptFileSize) is not translated.
//
// Game thread (the interpreter loop); the work-thread interpreter runs the
// checked core instructions only.
#pragma once

#include <cstdint>

#include "script/instruction_set.h"
#include "script/script_context.h"

namespace adv {

// What the record of a code position does.
enum DecodedKind : uint8_t {
  DecodedChecked,    // the loop's checked turn runs it (and tests the skip mask after it)
  DecodedCore,       // the checked core instruction runs it; it changes nothing the loop tests
  DecodedEnd,        // the end of the code: the loop stops
  DecodedNop,        // op_nop
  DecodedJump,       // a = the value written to the immediate cell, b = the target
  DecodedImmediate,  // a = the value written to the immediate cell; goes on (op_jz on a nonzero immediate)
  DecodedJzCell,     // a = the target, b = the condition cell
  DecodedNotCell,    // a = the register cell
  DecodedNegCell,    // a = the register cell
  DecodedPushCell,   // a = the source cell
  DecodedPushImmediate,  // a = the immediate
  DecodedPopCell,        // a = the destination cell
#define ADV_DECODED_BINARY_KIND(Name, opcode) Decoded##Name##Cell, Decoded##Name##Immediate,
  // The two-operand instructions: a = the destination cell, b = the source
  // cell (Cell) or the immediate (Immediate).
  ADV_CORE_BINARY(ADV_DECODED_BINARY_KIND)
#undef ADV_DECODED_BINARY_KIND
#define ADV_DECODED_BINARY_JZ_KIND(Name, opcode) Decoded##Name##CellJz, Decoded##Name##ImmediateJz,
  // A two-operand instruction (a and b as above) and the DecodedJzCell record
  // right after it, run as one (a test and its branch); that record's own
  // operands name the target and the condition cell.
  ADV_CORE_BINARY(ADV_DECODED_BINARY_JZ_KIND)
#undef ADV_DECODED_BINARY_JZ_KIND
#define ADV_DECODED_MOV_BINARY_JZ_KIND(Name, opcode)                                                       \
  Decoded##Name##CellJzAfterMovCell, Decoded##Name##CellJzAfterMovImmediate, Decoded##Name##ImmediateJzAfterMovCell, \
      Decoded##Name##ImmediateJzAfterMovImmediate,
  // An op_mov (its own operands) and the joined two-operand instruction and
  // op_jz after it, run as one: the test of a condition ("mov r3, r1",
  // "lt r3, 10", "jz done, r3").
  ADV_CORE_BINARY(ADV_DECODED_MOV_BINARY_JZ_KIND)
#undef ADV_DECODED_MOV_BINARY_JZ_KIND
  DecodedKindCount
};

// The two-operand kinds, and the distance from each to its kind joined with
// the op_jz after it.
inline constexpr int DecodedBinaryFirst = DecodedMovCell;
inline constexpr int DecodedBinaryJzFirst = DecodedMovCellJz;
inline constexpr int DecodedJzJoined = DecodedBinaryJzFirst - DecodedBinaryFirst;
static_assert(DecodedKindCount <= 256, "a kind is kept in a byte");
constexpr bool DecodedIsBinary(int kind) { return kind >= DecodedBinaryFirst && kind < DecodedBinaryJzFirst; }
// The kind of an op_mov (DecodedMovCell or DecodedMovImmediate) joined with
// the two-operand instruction of kind binary and the op_jz after it.
constexpr DecodedKind DecodedAfterMov(int mov, int binary) {
  return static_cast<DecodedKind>(DecodedMovCellJzAfterMovCell + 2 * (binary - DecodedBinaryFirst) +
                                  (mov - DecodedMovCell));
}
static_assert(DecodedAfterMov(DecodedMovImmediate, DecodedLtCell) == DecodedLtCellJzAfterMovImmediate &&
              DecodedAfterMov(DecodedMovCell, DecodedShrImmediate) == DecodedShrImmediateJzAfterMovCell);

// One record per code word; the record of word w lies 16w bytes from the
// first, which is 4 times the PC of that word. A jump's target is the byte
// distance from its record to the target's record.
struct DecodedRecord {
  const void* handler;  // the loop's code for the record's kind
  int32_t a;
  int32_t b;
};
static_assert(sizeof(DecodedRecord) == 16);

struct DecodedScript {
  DecodedRecord* records;  // codeSize / 4 + 1 of them: every word, then the end or a partial word
  // The kind of each record on its own. A record joined with the ones after
  // it has the handler of its joined kind instead, unless the loop must stop
  // on one of those (script_loop.cpp undoes the join for that run).
  const uint8_t* kinds;
  uint32_t codeSize;
};

// The translation of the script in ctx for the loop whose code addresses are
// handlers[kind]: made at the first call after the script or a table was
// installed, then kept. Null when there is nothing to translate or no memory
// for it (the loop then runs every instruction through its checked turn).
DecodedScript* AdvDecodedScriptGet(const ScriptContext* ctx, const void* const* handlers);
// Forgets the translation; the script or its tables change or are freed.
void AdvDecodedScriptRelease();

}  // namespace adv
