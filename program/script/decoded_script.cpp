// The translation of the script for the interpreter loop (see
// decoded_script.h). Each record is made from the words at its position
// exactly as the checked core instruction would read them; whatever the
// checked instruction would log, refuse or bound is left to it.
#include "script/decoded_script.h"

#include <array>
#include <cstddef>
#include <memory>
#include <new>

#include "format/script_image.h"
#include "sys/byte_stream.h"

namespace adv {
namespace {

// The translation kept for one script: the records and what they were made
// from. Used by the game thread only.
struct Cache {
  std::unique_ptr<DecodedRecord[]> records;
  std::unique_ptr<uint8_t[]> kinds;
  DecodedScript script{};
  const ScriptContext* ctx = nullptr;
  const uint8_t* code = nullptr;
  uint32_t codeSize = 0;
  uint32_t labelBase = 0;
  const uint8_t* pointList = nullptr;
  uint32_t pointListSize = 0;
  const void* const* handlers = nullptr;
};
Cache g_cache;

constexpr int32_t NoCell = -1;

// The cell an operand word names when it is a fixed cell of ScriptContext
// (a register, a value-stack slot, the frame base), as its byte offset; else
// NoCell (immediates, the memories, locals, Mem.dat, indexes out of range).
int32_t FixedCell(uint32_t word) {
  uint32_t n = OperandIndexOf(word);
  switch (OperandKindOf(word)) {
    case OperandRegister:
      if (n < static_cast<uint32_t>(RegisterCount))
        return static_cast<int32_t>(offsetof(ScriptContext, registers) + sizeof(int32_t) * n);
      return NoCell;
    case OperandStackSlot:
      if (n < static_cast<uint32_t>(ValueStackSize))
        return static_cast<int32_t>(offsetof(ScriptContext, valueStack) + sizeof(int32_t) * n);
      return NoCell;
    case OperandFrameBase:
      return static_cast<int32_t>(offsetof(ScriptContext, frameBase));
    default:
      return NoCell;
  }
}

// Where a jump from pc to label lands, as the byte distance between their
// records, when Point.dat has the label (label 0 is offset 0) and the target
// is a word of the code or its end. Otherwise false: the checked instruction
// then logs the missing label, or the loop's checked turn deals with where the
// jump lands.
bool JumpTarget(const ScriptContext* ctx, uint32_t pc, uint32_t label, uint32_t* distance) {
  uint32_t offset = 0;
  const ScriptTables& tables = ctx->tables;
  if (label != 0 && !PointListLabel(tables.buffer[TablePointList], tables.size[TablePointList], label, &offset))
    return false;
  uint32_t target = ctx->code.labelBase + offset;
  if ((target & 3) != 0 || target > ctx->code.codeSize) return false;
  // Both lie within MaxScriptFileSize, so 4 times their distance fits.
  *distance = static_cast<uint32_t>(4 * (static_cast<int32_t>(target) - static_cast<int32_t>(pc)));
  return true;
}

// The kind of the cell-cell form of each two-operand instruction, by opcode;
// DecodedChecked for the others. The immediate form follows it.
constexpr auto BinaryKinds = [] {
  std::array<DecodedKind, CoreInstructionCount + 1> kinds{};
#define ADV_BINARY_KIND(Name, opcode) kinds[opcode] = Decoded##Name##Cell;
  ADV_CORE_BINARY(ADV_BINARY_KIND)
#undef ADV_BINARY_KIND
  return kinds;
}();

// A record's kind and operands.
struct Translated {
  DecodedKind kind;
  int32_t a;
  int32_t b;
};

// The record of the word at pc (below the code size).
Translated Translate(const ScriptContext* ctx, uint32_t pc) {
  auto make = [](DecodedKind kind, uint32_t a = 0, uint32_t b = 0) {
    return Translated{kind, static_cast<int32_t>(a), static_cast<int32_t>(b)};
  };
  const ScriptCode& code = ctx->code;
  const sys::ByteReader bytes(code.code, code.codeSize);
  if (!bytes.fits(pc, 4)) return make(DecodedChecked);  // a cut-off word
  uint32_t word = bytes.u32(pc);
  uint32_t opcode = CommandIndexOf(word);
  if (CommandGroupOf(word) != CoreGroup || opcode == 0 || opcode > static_cast<uint32_t>(CoreInstructionCount))
    return make(DecodedChecked);  // logged and skipped, or an internal error
  uint32_t count = CoreInstructionShape(opcode).count;
  if ((code.codeSize - pc - 4) / 4 < count) return make(DecodedChecked);  // cut off by the end of the code
  uint32_t first = count > 0 ? bytes.u32(pc + 4) : 0;
  uint32_t second = count > 1 ? bytes.u32(pc + 8) : 0;
  const Translated core = make(DecodedCore, word);
  uint32_t distance = 0;

  switch (opcode) {
    case Core_op_nop:
      return make(DecodedNop);
    case Core_op_call:
    case Core_ret:
    case Core_op_reset:
    case Core_op_end:
      return make(DecodedChecked);
    case Core_op_jmp:
      if (OperandIsImmediate(first) && JumpTarget(ctx, pc, first, &distance)) return make(DecodedJump, first, distance);
      return core;
    case Core_op_jz: {
      // The label is looked up only when the condition is 0.
      if (OperandIsImmediate(second)) {
        if (second != 0) return make(DecodedImmediate, second);
        return JumpTarget(ctx, pc, first, &distance) ? make(DecodedJump, second, distance) : core;
      }
      int32_t condition = FixedCell(second);
      if (condition != NoCell && JumpTarget(ctx, pc, first, &distance))
        return make(DecodedJzCell, distance, static_cast<uint32_t>(condition));
      return core;
    }
    case Core_op_not:
    case Core_op_neg: {
      // A raw register number in the low 16 bits, whatever the upper bits say.
      int32_t reg = FixedCell(MakeOperand(OperandRegister, 0, OperandIndexOf(first)));
      if (reg == NoCell) return core;
      return make(opcode == Core_op_not ? DecodedNotCell : DecodedNegCell, static_cast<uint32_t>(reg));
    }
    case Core_op_push: {
      if (OperandIsImmediate(first)) return make(DecodedPushImmediate, first);
      int32_t source = FixedCell(first);
      return source != NoCell ? make(DecodedPushCell, static_cast<uint32_t>(source)) : core;
    }
    case Core_op_pop: {
      int32_t destination = FixedCell(first);
      return destination != NoCell ? make(DecodedPopCell, static_cast<uint32_t>(destination)) : core;
    }
    default:
      break;
  }
  DecodedKind binary = BinaryKinds[opcode];
  if (binary == DecodedChecked) return core;  // gosub, op_enter, op_leave
  int32_t destination = FixedCell(first);
  if (destination == NoCell) return core;
  if (OperandIsImmediate(second))
    return make(static_cast<DecodedKind>(binary + 1), static_cast<uint32_t>(destination), second);
  int32_t source = FixedCell(second);
  if (source == NoCell) return core;
  return make(binary, static_cast<uint32_t>(destination), static_cast<uint32_t>(source));
}

}  // namespace

DecodedScript* AdvDecodedScriptGet(const ScriptContext* ctx, const void* const* handlers) {
  const ScriptCode& code = ctx->code;
  const ScriptTables& tables = ctx->tables;
  Cache& cache = g_cache;
  if (cache.records && cache.ctx == ctx && cache.code == code.code && cache.codeSize == code.codeSize &&
      cache.labelBase == code.labelBase && cache.pointList == tables.buffer[TablePointList] &&
      cache.pointListSize == tables.size[TablePointList] && cache.handlers == handlers)
    return &cache.script;
  AdvDecodedScriptRelease();
  if (!code.code || code.codeSize > MaxScriptFileSize) return nullptr;

  size_t count = static_cast<size_t>(code.codeSize) / 4 + 1;
  std::unique_ptr<DecodedRecord[]> records(new (std::nothrow) DecodedRecord[count]);
  std::unique_ptr<uint8_t[]> kinds(new (std::nothrow) uint8_t[count]);
  if (!records || !kinds) return nullptr;
  for (size_t w = 0; w < count; ++w) {
    uint32_t pc = static_cast<uint32_t>(4 * w);
    const Translated t = pc == code.codeSize ? Translated{DecodedEnd, 0, 0} : Translate(ctx, pc);
    records[w] = DecodedRecord{handlers[t.kind], t.a, t.b};
    kinds[w] = static_cast<uint8_t>(t.kind);
  }
  // A two-operand instruction (three words) with an op_jz on a cell right
  // after it runs joined with it, and an op_mov with such a pair after it
  // joined with both.
  auto joinsJz = [&kinds, count](size_t w) {
    return w + 3 < count && DecodedIsBinary(kinds[w]) && kinds[w + 3] == DecodedJzCell;
  };
  for (size_t w = 0; w < count; ++w) {
    if ((kinds[w] == DecodedMovCell || kinds[w] == DecodedMovImmediate) && joinsJz(w + 3))
      records[w].handler = handlers[DecodedAfterMov(kinds[w], kinds[w + 3])];
    else if (joinsJz(w))
      records[w].handler = handlers[kinds[w] + DecodedJzJoined];
  }
  cache.records = std::move(records);
  cache.kinds = std::move(kinds);
  cache.script = DecodedScript{cache.records.get(), cache.kinds.get(), code.codeSize};
  cache.ctx = ctx;
  cache.code = code.code;
  cache.codeSize = code.codeSize;
  cache.labelBase = code.labelBase;
  cache.pointList = tables.buffer[TablePointList];
  cache.pointListSize = tables.size[TablePointList];
  cache.handlers = handlers;
  return &cache.script;
}

void AdvDecodedScriptRelease() { g_cache = Cache{}; }

}  // namespace adv
