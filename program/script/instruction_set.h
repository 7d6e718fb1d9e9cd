// The core instruction set (command group 0x01) and the operations every
// command group uses on the interpreter's state: operand decoding, the value
// stack, the result register, return entries, labels, string registers and
// the memory stack.
//
// Every index that comes from the bytecode or a table is bounded here: an
// operand that would reach outside its array names a scratch cell (reads give
// 0, writes are dropped) and the fault is logged to window 0.
//
// Runs on the thread that runs the interpreter (the game thread, or the work
// thread in work-thread mode); nothing here locks.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// Fetches the word at the PC and advances the PC by 4. When no whole word is
// left at the PC, logs the fault, sets the PC to the code size (where the
// interpreter loop stops) and returns 0.
uint32_t AdvCodeFetch(ScriptContext* ctx);
// PC = label base + offset.
void AdvCodeJump(ScriptContext* ctx, uint32_t offset);

// Reads the operand word at the PC, advances the PC by 4 and returns the
// location of the i32 it names (see OperandKind).
int32_t* AdvOperandDecode(ScriptContext* ctx);

// Stores value on the value stack. The push that fills the 64th slot logs
// "stack over" and stores; a push onto a full stack logs it and stores nothing.
// Both lines go on with " : " and the name of the running instruction or
// command and the program counter after it: "stack over : text [140]".
void AdvStackPush(ScriptContext* ctx, int32_t value);
// Takes the top value off the value stack; an empty stack logs "not stack"
// (with the command and program counter as above) and gives 0 (the index
// stays 0).
int32_t AdvStackPop(ScriptContext* ctx);
// register[result register of the last op_call] = value.
void AdvSetResult(ScriptContext* ctx, int32_t value);
// The most return entries (list id 2) the return list holds. Scripts may
// leave a gosub by jmp and never return, so the entries of a long session add
// up; the cap stops only a recursion that never returns, before it eats
// memory (about 80 bytes an entry, some 80 MiB at the cap).
inline constexpr int32_t MaxCallDepth = 1 << 20;
// Whether the return list holds MaxCallDepth return entries.
bool AdvCallDepthFull(const ScriptContext* ctx);
// Pushes a DataEntry {value, kind} at the front of the return list under
// listId; 1, or 0 (logged to the error log) without memory, and for list id 2
// when it is full (AdvCallDepthFull).
int32_t AdvReturnPush(ScriptContext* ctx, int32_t listId, uint32_t value, uint32_t kind);

// The byte offset (from the label base) of label n: 0 for n = 0 and, with a
// log line, for a label beyond Point.dat.
uint32_t AdvLabelOffset(const ScriptTables& tables, uint32_t label);

// String register s (0-15) of the script context; for 0x0FFFFFFF, for an
// out-of-range number (logged) or without a context, a scratch empty string
// that is cleared again on every such call.
char* AdvStringRegister(uint32_t s);

// Copies TempMemory words 0-255 to the next memory-stack level; logs "push
// memory stack over" when all 32 levels are in use.
void AdvMemoryStackPush();
// Restores the top level into TempMemory words 0-255 and clears it; logs
// "pop memory stack none" when the stack is empty.
void AdvMemoryStackPop();

// ---- The two-operand core instructions ----

// The value each two-operand core instruction stores into dst. Arithmetic is
// 32-bit two's complement with wrap-around (done on unsigned values, so
// nothing overflows); comparisons are signed and give 1 or 0. The checked
// instruction set and the pre-decoded loop both compute with these.
inline int32_t CoreWrap(uint32_t value) { return static_cast<int32_t>(value); }
inline int32_t CoreMov(int32_t, int32_t src) { return src; }
inline int32_t CoreAdd(int32_t a, int32_t b) { return CoreWrap(uint32_t(a) + uint32_t(b)); }
inline int32_t CoreSub(int32_t a, int32_t b) { return CoreWrap(uint32_t(a) - uint32_t(b)); }
inline int32_t CoreMul(int32_t a, int32_t b) { return CoreWrap(uint32_t(a) * uint32_t(b)); }
// Signed, toward zero; nothing happens for 0; INT_MIN / -1 gives INT_MIN.
inline int32_t CoreDiv(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (b == -1) return CoreWrap(0u - uint32_t(a));
  return a / b;
}
// Sign of the dividend; nothing happens for 0; INT_MIN % -1 gives 0.
inline int32_t CoreMod(int32_t a, int32_t b) {
  if (b == 0) return a;
  if (b == -1) return 0;
  return a % b;
}
inline int32_t CoreAnd(int32_t a, int32_t b) { return a & b; }
inline int32_t CoreOr(int32_t a, int32_t b) { return a | b; }
inline int32_t CoreXor(int32_t a, int32_t b) { return a ^ b; }
inline int32_t CoreEq(int32_t a, int32_t b) { return a == b; }
inline int32_t CoreNe(int32_t a, int32_t b) { return a != b; }
inline int32_t CoreLe(int32_t a, int32_t b) { return a <= b; }
inline int32_t CoreGe(int32_t a, int32_t b) { return a >= b; }
inline int32_t CoreLt(int32_t a, int32_t b) { return a < b; }
inline int32_t CoreGt(int32_t a, int32_t b) { return a > b; }
inline int32_t CoreLor(int32_t a, int32_t b) { return a != 0 || b != 0; }
inline int32_t CoreLand(int32_t a, int32_t b) { return a != 0 && b != 0; }
inline int32_t CoreShl(int32_t a, int32_t b) { return CoreWrap(uint32_t(a) << (b & 31)); }
// Arithmetic shift.
inline int32_t CoreShr(int32_t a, int32_t b) { return a >> (b & 31); }

// The two-operand core instructions as an X-macro: X(Name, opcode), where
// CoreName computes the value.
#define ADV_CORE_BINARY(X)                                                                                  \
  X(Mov, Core_op_mov) X(Add, Core_op_add) X(Sub, Core_op_sub) X(Mul, Core_op_mul) X(Div, Core_op_div)       \
  X(And, Core_op_and) X(Or, Core_op_or) X(Xor, Core_op_xor) X(Eq, Core_op_eq) X(Ne, Core_op_ne)             \
  X(Le, Core_op_le) X(Ge, Core_op_ge) X(Lt, Core_op_lt) X(Gt, Core_op_gt) X(Lor, Core_op_lor)               \
  X(Land, Core_op_land) X(Mod, Core_op_mod) X(Shl, Core_op_shl) X(Shr, Core_op_shr)

// Runs the core instruction of an instruction word whose operands follow at
// the PC (from a table of plain functions indexed by the low 16 bits); 1, or
// for op_call the handler's result. 0 for an index outside 1-33 and for an instruction whose operand
// words run past the end of the code (logged; the PC is then the code size).
int32_t AdvCoreInstructionRun(ScriptContext* ctx, uint32_t word);

}  // namespace adv
