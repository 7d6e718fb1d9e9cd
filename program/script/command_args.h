// The command-handler toolkit: typed pops of a script command's arguments.
// The script pushes argument 1 first, so a handler pops its arguments last
// first, each through the pop of its kind: an integer, a text operand, a file
// name, a layer number. A pop never fails (an empty stack gives 0, logged
// "not stack"); range checks come after all arguments are off the stack,
// where the command's own log line and order put them.
//
// Interpreter thread (the game thread, or the work thread in work-thread mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/script_format.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"

namespace adv {

// ---- Integers ----

// An integer argument as the script passed it (immediate, register or memory
// word); also the raw form of a reference operand.
inline int32_t PopInt(ScriptContext* ctx) { return AdvStackPop(ctx); }

// ---- Text operands ----

// Bytes before the text in a text operand: the text id (u32).
inline constexpr size_t TextArgHeaderSize = 4;

// A text operand laid out as AdvGetTextOperand fills it: Size bytes of
// {u32 text id, text}, the text always terminated.
template <size_t Size>
struct TextArg {
  static_assert(Size > TextArgHeaderSize);
  char buffer[Size];
  const char* text() const { return buffer + TextArgHeaderSize; }
};

// Pops a text operand (a StringRef, a Text.dat offset or the empty text).
template <size_t Size>
TextArg<Size> PopText(ScriptContext* ctx) {
  TextArg<Size> arg;
  AdvGetTextOperand(arg.buffer, ctx->tables, static_cast<uint32_t>(AdvStackPop(ctx)), Size);
  return arg;
}

// ---- File names ----

// True for a StringRef operand (top four bits 0001): it names a string register.
constexpr bool IsStringRefOperand(uint32_t operand) { return (operand & 0xF0000000u) == StringRefBit; }

// Whether a popped file name is recorded as accessed (File.dat record marked,
// or a register's name added to the access list).
enum class MarkAccess : int32_t { No = 0, Yes = 1 };

// A file name operand: the 32-byte zero-padded name with a terminator, and
// the operand as popped (a StringRef or a File.dat record number).
struct FileNameArg {
  char text[FileNameSize + 1] = {};
  uint32_t reference = 0;
  bool empty() const { return text[0] == '\0'; }
  bool IsStringRef() const { return IsStringRefOperand(reference); }
};

// Pops a file name operand (AdvGetFileOperand; 0x0FFFFFFF is the empty name).
FileNameArg PopFileName(ScriptContext* ctx, MarkAccess mark);

// ---- Layer numbers ----

// Logs "graph error : 範囲外の値を指定しています。no = %d" (window 0, the
// number) and returns false for a number outside 0 to count - 1; the message
// of every out-of-range layer, image or slot number of the picture commands.
bool AdvGraphRangeCheck(int32_t number, int32_t count);
// AdvGraphRangeCheck for a layer number (0-127).
bool AdvLayerNumberCheck(int32_t number);

// A layer number argument, taken as it stands: Check() logs the range message
// and is false outside 0-127. Commands that accept -1 for all layers, or
// image numbers, look at number first.
struct LayerArg {
  int32_t number;
  bool Check() const { return AdvLayerNumberCheck(number); }
};

inline LayerArg PopLayer(ScriptContext* ctx) { return {AdvStackPop(ctx)}; }

}  // namespace adv
