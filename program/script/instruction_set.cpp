// The core instruction set and the interpreter-state operations shared by all
// command groups (see instruction_set.h). Arithmetic is 32-bit two's
// complement with wrap-around (done on unsigned values, so nothing overflows);
// comparisons are signed and store 1 or 0.
#include "script/instruction_set.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

#include "TEV.h"
#include "script/command_group_table.h"
#include "format/command_table.h"
#include "format/script_image.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "presentation/run_queue.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The cell an out-of-range operand names: zeroed before each such use, so
// reads give 0 and writes land nowhere that matters. One per thread, since the
// game thread and the work thread may each run an interpreter.
thread_local int32_t t_discardCell;
// The empty string handed out for 0x0FFFFFFF and bad register numbers.
thread_local char t_emptyString[StringRegisterSize];

int32_t* Discard() {
  t_discardCell = 0;
  return &t_discardCell;
}

int32_t* RegisterCell(ScriptContext* ctx, uint32_t n) {
  return n < static_cast<uint32_t>(RegisterCount) ? &ctx->registers[n] : nullptr;
}

// Index within [0, size) or -1.
int64_t Bounded(int64_t index, int64_t size) { return index >= 0 && index < size ? index : -1; }

int32_t* MemWord(ScriptContext* ctx, int64_t word) {
  if (word < 0 || word > UINT32_MAX) return nullptr;
  ScriptTables& tables = ctx->tables;
  uint8_t* p = MemListWord(tables.buffer[TableMemList], tables.size[TableMemList], static_cast<uint32_t>(word));
  // Table buffers are counted blocks, so word 16 + 4w is 4-byte aligned.
  return reinterpret_cast<int32_t*>(p);
}

// The number of words after each core instruction, by opcode.
constexpr auto OperandWordCounts = [] {
  std::array<uint8_t, CoreInstructionCount + 1> counts{};
  for (uint32_t opcode = 1; opcode <= static_cast<uint32_t>(CoreInstructionCount); ++opcode)
    counts[opcode] = CoreInstructionShape(opcode).count;
  return counts;
}();

// The word at the PC, advancing it; the fetch of AdvCodeFetch inlined for the
// operands, which AdvCoreInstructionRun has already checked to lie in the code.
static_assert(std::endian::native == std::endian::little, "code words are read as stored");
inline uint32_t FetchChecked(ScriptCode& code) {
  uint32_t word;
  std::memcpy(&word, code.code + code.pc, sizeof(word));
  code.pc += 4;
  return word;
}

int32_t* DecodeWord(ScriptContext* ctx, uint32_t word) {
  uint32_t n = OperandIndexOf(word);
  uint32_t k = OperandOffsetOf(word);
  switch (OperandKindOf(word)) {
    case OperandUserMemory:
    case OperandSystemMemory: {
      int32_t* reg = RegisterCell(ctx, n);
      if (!reg) return nullptr;
      int64_t index = Bounded(*reg, OperandKindOf(word) == OperandUserMemory ? UserMemorySize : SystemMemorySize);
      if (index < 0) return nullptr;
      return OperandKindOf(word) == OperandUserMemory ? &ctx->userMemory[index] : &ctx->systemMemory[index];
    }
    case OperandStackSlot:
      return n < static_cast<uint32_t>(ValueStackSize) ? &ctx->valueStack[n] : nullptr;
    case OperandRegister:
      return RegisterCell(ctx, n);
    case OperandTempMemory: {
      int32_t* reg = RegisterCell(ctx, n);
      if (!reg) return nullptr;
      int64_t index = static_cast<int64_t>(*reg) + (k == 0 ? 0 : static_cast<int64_t>(k) + ctx->frameBase);
      index = Bounded(index, TempMemorySize);
      return index < 0 ? nullptr : &ctx->tempMemory[index];
    }
    case OperandMemWord: {
      int32_t* reg = RegisterCell(ctx, n);
      return reg ? MemWord(ctx, static_cast<int64_t>(*reg) + k) : nullptr;
    }
    case OperandMemIndirect: {
      int32_t* reg = RegisterCell(ctx, n);
      int32_t* table = MemWord(ctx, k);
      if (!reg || !table) return nullptr;
      return MemWord(ctx, static_cast<int64_t>(*reg) + OperandOffsetOf(static_cast<uint32_t>(*table)));
    }
    case OperandLocal: {
      int64_t index = Bounded(static_cast<int64_t>(ctx->localsTop) - n, LocalsSize);
      return index < 0 ? nullptr : &ctx->locals[index];
    }
    case OperandFrameBase:
      return &ctx->frameBase;
    default:  // 0 and 0xA-0xF: immediates
      ctx->immediateCell = static_cast<int32_t>(word);
      return &ctx->immediateCell;
  }
}

int32_t* OutOfRange(uint32_t position, uint32_t word) {
  AdvLog(LogKeyError, "[%u]operand out of range operand = [0x%08X]", position, word);
  return Discard();
}

// AdvOperandDecode for the core instructions, whose operand words
// AdvCoreInstructionRun has checked to lie in the code. Registers and
// immediates, the common operands, are decoded here directly.
inline int32_t* Decode(ScriptContext* ctx) {
  uint32_t position = ctx->code.pc;
  uint32_t word = FetchChecked(ctx->code);
  uint32_t kind = OperandKindOf(word);
  if (kind == OperandRegister) {
    uint32_t n = OperandIndexOf(word);
    if (n < static_cast<uint32_t>(RegisterCount)) return &ctx->registers[n];
  } else if (kind == OperandImmediate || kind >= 0xA) {
    ctx->immediateCell = static_cast<int32_t>(word);
    return &ctx->immediateCell;
  }
  if (int32_t* cell = DecodeWord(ctx, word)) return cell;
  return OutOfRange(position, word);
}

// dst op= src, with dst decoded first.
template <int32_t (*Operation)(int32_t, int32_t)>
int32_t Binary(ScriptContext* ctx) {
  int32_t* dst = Decode(ctx);
  int32_t* src = Decode(ctx);
  *dst = Operation(*dst, *src);
  return 1;
}

// A register named by the low 16 bits of a raw word; logged when outside.
int32_t* RawRegister(ScriptContext* ctx, uint32_t position, uint32_t word) {
  int32_t* reg = RegisterCell(ctx, OperandIndexOf(word));
  if (reg) return reg;
  AdvLog(LogKeyError, "[%u]register out of range register = [0x%08X]", position, word);
  return Discard();
}

int32_t OpJmp(ScriptContext* ctx) {
  int32_t* label = Decode(ctx);
  AdvCodeJump(ctx, AdvLabelOffset(ctx->tables, static_cast<uint32_t>(*label)));
  return 1;
}

int32_t OpJz(ScriptContext* ctx) {
  uint32_t label = FetchChecked(ctx->code);
  int32_t* condition = Decode(ctx);
  if (*condition == 0) AdvCodeJump(ctx, AdvLabelOffset(ctx->tables, label));
  return 1;
}

int32_t Gosub(ScriptContext* ctx) {
  const uint32_t position = ctx->code.pc - 4;
  int32_t* label = Decode(ctx);
  // A recursion that never returns: the script stops, as at any fault that
  // leaves it nowhere to go on.
  if (AdvCallDepthFull(ctx)) {
    AdvLog(LogKeyError, "[%u]gosub : calls nested %d deep; the script stops", position, MaxCallDepth);
    ctx->code.pc = ctx->code.codeSize;
    return 1;
  }
  uint32_t returnOffset = ctx->code.pc;
  uint32_t target = ctx->code.labelBase + AdvLabelOffset(ctx->tables, static_cast<uint32_t>(*label));
  // Without memory for the entry the jump still happens (logged by the push).
  AdvReturnPush(ctx, ListReturn, returnOffset, ReturnPlain);
  ctx->code.pc = target;
  AdvLog(LogKeyCommand, "%s", "");
  AdvLog(LogKeyCommand, "gosub %d [%d] stack(%d)", static_cast<int32_t>(returnOffset), static_cast<int32_t>(target),
         ctx->valueStackIndex);
  return 1;
}

int32_t OpNot(ScriptContext* ctx) {
  uint32_t position = ctx->code.pc;
  int32_t* reg = RawRegister(ctx, position, FetchChecked(ctx->code));
  *reg = *reg == 0;
  return 1;
}

int32_t OpNeg(ScriptContext* ctx) {
  uint32_t position = ctx->code.pc;
  int32_t* reg = RawRegister(ctx, position, FetchChecked(ctx->code));
  *reg = CoreWrap(0u - uint32_t(*reg));
  return 1;
}

int32_t OpEnd(ScriptContext* ctx) {
  TevEnd();
  ctx->code.yield = 1;
  return 1;
}

int32_t OpNop(ScriptContext*) { return 1; }

int32_t OpCall(ScriptContext* ctx) {
  uint32_t code = FetchChecked(ctx->code);
  uint32_t result = FetchChecked(ctx->code);
  ctx->resultRegister = result;
  ctx->code.currentCommand = code;
  CommandHandler handler = AdvCommandHandlerFind(code);
  // No handler: 0, which the interpreter loop logs with the command code.
  if (!handler) return 0;
  // A command whose memory cannot be had (a size the script asked for) is
  // refused like a failing command; the failure goes no further.
  try {
    return handler(ctx);
  } catch (const std::bad_alloc&) {
    AdvLog(LogKeyError, "[%d]memory allocate error code = [0x%08X]", static_cast<int32_t>(ctx->code.pc), code);
    return 0;
  }
}

// Restores the frames that lpop left to pop: for each, the frame base and then
// the locals top come off the value stack. At most as many frames as there
// are locals, and none once the stack has run dry (a further pop would only
// log again and give 0).
void RestoreFrames(ScriptContext* ctx) {
  int32_t count = ctx->pendingFramePops;
  ctx->pendingFramePops = 0;
  if (count <= 0) return;
  if (count > LocalsSize) count = LocalsSize;
  for (int32_t i = 0; i < count; ++i) {
    bool empty = ctx->valueStackIndex <= 0;
    ctx->frameBase = AdvStackPop(ctx);
    ctx->localsTop = AdvStackPop(ctx);
    if (empty) break;  // every further frame would give the same zeros
  }
}

int32_t Ret(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  bool threadReturn = false;
  auto* entry = reinterpret_cast<DataEntry*>(TevListPop(ctx->returnList, ListThreadReturn));
  if (entry) {
    threadReturn = true;
  } else {
    entry = reinterpret_cast<DataEntry*>(TevListPop(ctx->returnList, ListReturn));
    if (!entry) {
      // Nowhere to return to: the script starts again from the beginning.
      AdvScriptReset(ctx);
      AdvCodeRestart(ctx);
      std::memset(ctx->buttonSystem.systemButtons, 0, sizeof(ctx->buttonSystem.systemButtons));
      const char* text = sys::cp932("戻り先がないので始めから開始します");
      AdvLog(LogKeyError, "%s %x", text, code.pc);
      AdvLog(LogKeyCommand, "%s %x", text, code.pc);
      return 1;
    }
    if (entry->kind == ReturnThread) threadReturn = true;
    if (entry->kind == ReturnButton || entry->kind == ReturnHandler) code.yield = 1;
  }
  if (threadReturn) {
    // Never below 0: a thread that ran exit_thread before its ret would
    // otherwise stay at -1 and never be entered again after create_thread.
    if (ctx->scriptThread.activeDepth > 0) --ctx->scriptThread.activeDepth;
    code.yield = 1;
  }
  RestoreFrames(ctx);
  code.pc = entry->value;
  TevMemoryFree(entry);
  if (!threadReturn) {
    AdvLog(LogKeyCommand, "ret [%d] stack(%d)", static_cast<int32_t>(code.pc), ctx->valueStackIndex);
    AdvLog(LogKeyCommand, "%s", "");
  }
  return 1;
}

int32_t OpReset(ScriptContext* ctx) {
  AdvRunExecute(ctx);
  AdvScriptReset(ctx);
  return 1;
}

int32_t OpPop(ScriptContext* ctx) {
  int32_t* dst = Decode(ctx);
  *dst = AdvStackPop(ctx);
  return 1;
}

int32_t OpPush(ScriptContext* ctx) {
  int32_t* src = Decode(ctx);
  AdvStackPush(ctx, *src);
  return 1;
}

// Moves N arguments from the value stack into the locals (the last-pushed
// first), then pushes the new locals top. At most 512 values move; a value
// that finds the locals full is dropped and logged.
int32_t OpEnter(ScriptContext* ctx) {
  uint32_t position = ctx->code.pc;
  int32_t count = *Decode(ctx);
  if (count > LocalsSize) {
    AdvLog(LogKeyError, "[%u]op_enter count out of range %d", position, count);
    count = LocalsSize;
  }
  bool reported = false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t value = AdvStackPop(ctx);
    if (ctx->localsTop >= 0 && ctx->localsTop < LocalsSize) {
      ctx->locals[ctx->localsTop++] = value;
    } else if (!reported) {
      AdvLog(LogKeyError, "[%u]locals over top = %d", position, ctx->localsTop);
      reported = true;
    }
  }
  AdvStackPush(ctx, ctx->localsTop);
  return 1;
}

int32_t OpLeave(ScriptContext* ctx) {
  int32_t count = *Decode(ctx);
  ctx->localsTop = CoreWrap(uint32_t(ctx->localsTop) - uint32_t(count));
  AdvStackPop(ctx);
  return 1;
}

using CoreInstruction = int32_t (*)(ScriptContext* ctx);

// Indexed by the low 16 bits of the instruction word; entry 0 is empty.
constexpr CoreInstruction CoreInstructionTable[CoreInstructionCount + 1] = {
    nullptr,          Binary<CoreMov>, Binary<CoreAdd>, Binary<CoreSub>, Binary<CoreMul>, Binary<CoreDiv>,
    Binary<CoreAnd>,  Binary<CoreOr>,  Binary<CoreXor>, OpJmp,           OpJz,            Gosub,
    Binary<CoreEq>,   Binary<CoreNe>,  Binary<CoreLe>,  Binary<CoreGe>,  Binary<CoreLt>,  Binary<CoreGt>,
    Binary<CoreLor>,  Binary<CoreLand>, OpNot,          OpEnd,           OpNop,           OpCall,
    Ret,              OpReset,         Binary<CoreMod>, Binary<CoreShl>, Binary<CoreShr>, OpNeg,
    OpPop,            OpPush,          OpEnter,         OpLeave,
};
static_assert(Core_op_mov == 1 && Core_op_jz == 10 && Core_gosub == 11 && Core_op_not == 20);
static_assert(Core_op_call == 23 && Core_ret == 24 && Core_op_mod == 26 && Core_op_leave == 33);

}  // namespace

uint32_t AdvCodeFetch(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  const sys::ByteReader bytes(code.code, code.codeSize);
  if (bytes.fits(code.pc, 4)) {
    uint32_t word = bytes.u32(code.pc);
    code.pc += 4;
    return word;
  }
  AdvLog(LogKeyError, "[%u]code fetch outside the script, size %u", code.pc, code.codeSize);
  code.pc = code.codeSize;
  return 0;
}

void AdvCodeJump(ScriptContext* ctx, uint32_t offset) { ctx->code.pc = ctx->code.labelBase + offset; }

int32_t* AdvOperandDecode(ScriptContext* ctx) {
  uint32_t position = ctx->code.pc;
  uint32_t word = AdvCodeFetch(ctx);
  if (int32_t* cell = DecodeWord(ctx, word)) return cell;
  return OutOfRange(position, word);
}

namespace {

// A value-stack line names the instruction or command running (the one the
// script got wrong) and the program counter after it, as the internal-error
// lines do, so that the line map finds its source line.
void LogStackError(const ScriptContext* ctx, const char* what) {
  const char* name = CommandNameByCode(ctx->code.currentCommand);
  AdvLog(LogKeyError, "%s : %s [%d]", what, name ? name : "?", static_cast<int32_t>(ctx->code.pc));
}

}  // namespace

void AdvStackPush(ScriptContext* ctx, int32_t value) {
  int32_t& index = ctx->valueStackIndex;
  if (index < 0) index = 0;
  if (index >= ValueStackSize) {
    index = ValueStackSize;
    LogStackError(ctx, "stack over");
    return;
  }
  ctx->valueStack[index++] = value;
  if (index == ValueStackSize) LogStackError(ctx, "stack over");
}

int32_t AdvStackPop(ScriptContext* ctx) {
  int32_t& index = ctx->valueStackIndex;
  if (index > ValueStackSize) index = ValueStackSize;
  if (index <= 0) {
    index = 0;
    LogStackError(ctx, "not stack");
    return 0;
  }
  return ctx->valueStack[--index];
}

void AdvSetResult(ScriptContext* ctx, int32_t value) {
  if (int32_t* reg = RegisterCell(ctx, ctx->resultRegister)) {
    *reg = value;
    return;
  }
  AdvLog(LogKeyError, "result register out of range code = [0x%08X] register = %u", ctx->code.currentCommand,
         ctx->resultRegister);
}

namespace {

// An upper bound on the return entries of one list, so that the depth check
// walks the list only near the cap instead of at every call: the count the
// last walk found plus the entries pushed since (returns only lower it).
// Every return entry is pushed through AdvReturnPush. A list made later at
// the same address starts empty, so the bound still holds for it.
struct ReturnDepthBound {
  const TevList* list = nullptr;
  int32_t bound = 0;
};
ReturnDepthBound g_returnDepth;

}  // namespace

bool AdvCallDepthFull(const ScriptContext* ctx) {
  const TevList* list = ctx->returnList;
  if (!list) return false;
  if (g_returnDepth.list == list && g_returnDepth.bound < MaxCallDepth) return false;
  // Return entries are pushed at the front, queued layer operations appended
  // at the end: the walk stops as soon as the limit is reached.
  int32_t depth = 0;
  for (const TevListNode* node = list->next; node && depth < MaxCallDepth; node = node->next)
    if (node->id == ListReturn) ++depth;
  g_returnDepth = {list, depth};
  return depth >= MaxCallDepth;
}

int32_t AdvReturnPush(ScriptContext* ctx, int32_t listId, uint32_t value, uint32_t kind) {
  if (listId == ListReturn && AdvCallDepthFull(ctx)) {
    AdvErrorLog("[%d]return list full: %d calls deep", static_cast<int32_t>(ctx->code.pc), MaxCallDepth);
    return 0;
  }
  auto* entry = static_cast<DataEntry*>(TevMemoryAlloc(sizeof(DataEntry), 1));
  if (entry) {
    entry->value = value;
    entry->kind = kind;
    if (TevListPush(ctx->returnList, reinterpret_cast<intptr_t>(entry), listId)) {
      if (listId == ListReturn && g_returnDepth.list == ctx->returnList) ++g_returnDepth.bound;
      return 1;
    }
    TevMemoryFree(entry);
  }
  AdvErrorLog("[%d]memory allocate error DataEntry", static_cast<int32_t>(ctx->code.pc));
  return 0;
}

uint32_t AdvLabelOffset(const ScriptTables& tables, uint32_t label) {
  if (label == 0) return 0;
  uint32_t offset = 0;
  if (PointListLabel(tables.buffer[TablePointList], tables.size[TablePointList], label, &offset)) return offset;
  AdvLog(LogKeyError, "label out of range label = %u (%u labels)", label,
         PointListLabelCount(tables.size[TablePointList]));
  return 0;
}

char* AdvStringRegister(uint32_t s) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (ctx && s < static_cast<uint32_t>(StringRegisterCount)) return ctx->strings.registers[s];
  if (s != EmptyTextValue) AdvLog(LogKeyError, "string register out of range %u", s);
  std::memset(t_emptyString, 0, sizeof(t_emptyString));
  return t_emptyString;
}

void AdvMemoryStackPush() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return;
  MemoryStack& stack = ctx->memoryStack;
  if (stack.count < 0) stack.count = 0;
  if (stack.count >= MemoryStackLevels) {
    AdvLog(LogKeyError, "push memory stack over");
    return;
  }
  std::memcpy(stack.levels[stack.count], ctx->tempMemory, sizeof(stack.levels[0]));
  ++stack.count;
}

void AdvMemoryStackPop() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return;
  MemoryStack& stack = ctx->memoryStack;
  if (stack.count > MemoryStackLevels) stack.count = MemoryStackLevels;
  if (stack.count <= 0) {
    stack.count = 0;
    AdvLog(LogKeyError, "pop memory stack none");
    return;
  }
  --stack.count;
  std::memcpy(ctx->tempMemory, stack.levels[stack.count], sizeof(stack.levels[0]));
  std::memset(stack.levels[stack.count], 0, sizeof(stack.levels[0]));
}

int32_t AdvCoreInstructionRun(ScriptContext* ctx, uint32_t word) {
  uint32_t index = CommandIndexOf(word);
  if (CommandGroupOf(word) != CoreGroup || index == 0 || index > static_cast<uint32_t>(CoreInstructionCount))
    return 0;
  // Every operand word must lie in the code before the instruction acts, so
  // that a truncated instruction at the end never jumps or writes.
  ScriptCode& code = ctx->code;
  uint32_t needed = 4u * OperandWordCounts[index];
  if (code.pc > code.codeSize || code.codeSize - code.pc < needed) {
    AdvLog(LogKeyError, "[%u]instruction cut off by the end of the script code = [0x%08X]", code.pc, word);
    code.pc = code.codeSize;
    return 0;
  }
  return CoreInstructionTable[index](ctx);
}

}  // namespace adv
