// The compiled script's file formats and instruction encoding: the layout of
// "Script.src" and of its four table files, how a 32-bit operand word names a
// value, how a command is numbered, the operand shape of every core
// instruction, and the two scramble masks of the game's data files.
//
// The game program, the script assembler and disassembler (tools/), the tests
// and the fuzz targets all take these definitions from here, so a file written
// by one is read the same way by the others.
//
// Formats, all little-endian:
//   "Script.src": "Sv20", u32 build stamp, u32 start offset (from the start of
//     the file), then code words. Label offsets count from byte 12.
//   Table files ("File.dat", "Text.dat", "Mem.dat", "Point.dat"): a 16-byte
//     header whose byte 0 is "$" when everything from byte 16 on is scrambled
//     and whose bytes 12-15 hold the record count (File.dat) or text-id count
//     (Text.dat); then the body:
//       File.dat  32-byte upper-case names, NUL-padded, sorted by unsigned bytes;
//       Text.dat  records {u32 text id, NUL-terminated text} addressed by byte offset;
//       Mem.dat   i32 words, word w at byte 16 + 4w;
//       Point.dat label n (n >= 1) is the u32 at byte (file size - 4n).
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

// ---- "Script.src" -------------------------------------------------------

inline constexpr char ScriptMagic[4] = {'S', 'v', '2', '0'};

struct ScriptHeader {
  char magic[4];
  uint32_t buildStamp;   // compared with word 0 of the settings block of "system.dat"
  uint32_t startOffset;  // first instruction, from the start of the file
};
static_assert(sizeof(ScriptHeader) == 12);
static_assert(offsetof(ScriptHeader, buildStamp) == 4);
static_assert(offsetof(ScriptHeader, startOffset) == 8);

// Label offsets count from the first byte after the start-offset word.
inline constexpr uint32_t LabelBase = 12;

// ---- Table files --------------------------------------------------------

inline constexpr uint32_t TableHeaderSize = 16;
inline constexpr uint32_t TableCountOffset = 12;  // u32 count in File.dat and Text.dat
inline constexpr uint8_t ScrambleMarker = '$';    // byte 0: the body is scrambled
inline constexpr uint32_t FileRecordSize = 32;    // one File.dat name
inline constexpr uint32_t FileNameSize = 32;      // every file name operand

// The four table files in the order ScriptTables keeps them.
enum TableFile : int { TableFileList = 0, TableTextList = 1, TableMemList = 2, TablePointList = 3, TableFileCount = 4 };

inline constexpr const char* ScriptFileName = "Script.src";
inline constexpr const char* TableFileNames[TableFileCount] = {"File.dat", "Text.dat", "Mem.dat", "Point.dat"};
inline constexpr const char* GraphicTableFileName = "graphic.dat";

// The data-file scrambler's two masks. Every reader and writer of the game's
// data files (the program, the assembler, the system files) uses these.
inline constexpr uint32_t ScrambleMaskFirst = 0x5A3C96E1u;
inline constexpr uint32_t ScrambleMaskSecond = 0x0F71B24Du;

// Descrambles bytes in place: each whole 32-bit little-endian word i (from 0
// at the start of the buffer) gets its low byte rotated left by (4 + i) mod 8
// bits and is then XORed with the first and the second mask. A tail of 1 to 3
// bytes, and a buffer shorter than 4 bytes, stay as they are.
void UnscrambleBuffer(uint8_t* bytes, size_t length);
// The inverse of UnscrambleBuffer.
void ScrambleBuffer(uint8_t* bytes, size_t length);

// ---- Values, operands and commands --------------------------------------

// Sizes of the interpreter's arrays (they bound every index from the bytecode).
inline constexpr int ValueStackSize = 64;
inline constexpr int RegisterCount = 255;  // 255, not 256
inline constexpr int UserMemorySize = 1024;
inline constexpr int TempMemorySize = 4096;
inline constexpr int SystemMemorySize = 1024;
inline constexpr int LocalsSize = 512;
inline constexpr int MemoryStackLevels = 32;
inline constexpr int MemoryStackLevelWords = 256;
inline constexpr int StringRegisterCount = 16;
inline constexpr int StringRegisterSize = 2047;
inline constexpr int ScriptPointCount = 32;

// Text and file operand values (StringRef): bit 28 names a string register.
inline constexpr uint32_t StringRefBit = 0x10000000u;
inline constexpr uint32_t EmptyTextValue = 0x0FFFFFFFu;      // the empty text or file name
inline constexpr uint32_t EmptyFileNameValue = 0x1FFFFFFFu;  // the empty file name (register form)
constexpr uint32_t StringRef(uint32_t stringRegister) { return StringRefBit | stringRegister; }

// OperandKind: the top four bits of an operand word. With n = the low 16 bits
// and k = bits 16 to 27:
enum OperandKind : uint32_t {
  OperandImmediate = 0x0,     // 0 and 0xA-0xF: the word itself, via the immediate cell
  OperandUserMemory = 0x1,    // UserMemory[reg[n]]
  OperandSystemMemory = 0x2,  // SystemMemory[reg[n]]
  OperandStackSlot = 0x3,     // value-stack slot n
  OperandRegister = 0x4,      // register n
  OperandTempMemory = 0x5,    // TempMemory[reg[n] + (k == 0 ? 0 : k + frame base)]
  OperandMemWord = 0x6,       // Mem.dat word [reg[n] + k]
  OperandMemIndirect = 0x7,   // d = Mem.dat word k; Mem.dat word [reg[n] + bits 16-27 of d]
  OperandLocal = 0x8,         // locals[locals top - n]
  OperandFrameBase = 0x9,     // the frame-base cell
};

constexpr uint32_t OperandKindOf(uint32_t word) { return word >> 28; }
constexpr uint32_t OperandIndexOf(uint32_t word) { return word & 0xFFFFu; }        // n
constexpr uint32_t OperandOffsetOf(uint32_t word) { return (word >> 16) & 0xFFFu; }  // k
constexpr bool OperandIsImmediate(uint32_t word) {
  uint32_t kind = OperandKindOf(word);
  return kind == 0 || kind >= 0xA;
}
// An operand word of a kind 1-9 with its k (12 bits) and n (16 bits).
constexpr uint32_t MakeOperand(OperandKind kind, uint32_t k, uint32_t n) {
  return (static_cast<uint32_t>(kind) << 28) | ((k & 0xFFFu) << 16) | (n & 0xFFFFu);
}
// True when a value can stand in the code as an immediate: 0 to 0x0FFFFFFF and
// the negative values from 0xA0000000 (-0x60000000) up.
constexpr bool ImmediateFits(int32_t value) { return OperandIsImmediate(static_cast<uint32_t>(value)); }

// CommandCode: group in the upper 16 bits, index in the lower 16.
constexpr uint32_t MakeCommandCode(uint32_t group, uint32_t index) { return (group << 16) | (index & 0xFFFFu); }
constexpr uint32_t CommandGroupOf(uint32_t code) { return code >> 16; }
constexpr uint32_t CommandIndexOf(uint32_t code) { return code & 0xFFFFu; }
inline constexpr uint32_t CoreGroup = 0x01;
inline constexpr uint32_t LastCommandGroup = 0x17;
inline constexpr int CommandGroupTableSize = 24;

// The 33 core instructions, numbered by the low 16 bits of their word.
enum CoreOpcode : uint16_t {
#define ADV_CORE(code, name) Core_##name = (code) & 0xFFFF,
#define ADV_COMMAND(code, name, arguments)
#include "format/command_names.inc"
};
inline constexpr int CoreInstructionCount = 33;

// What each word after a core instruction is: a decoded operand, or a raw
// word taken as it stands.
enum class CoreWord : uint8_t {
  Operand,      // decoded with AdvOperandDecode
  RawLabel,     // a label number (op_jz)
  RawRegister,  // a register number in the low 16 bits (op_not, op_neg)
  RawCommand,   // a CommandCode (op_call)
  RawResult,    // the result register number (op_call)
};

struct CoreShape {
  uint8_t count;
  CoreWord words[2];
};

// The operand shape of core instruction i (1 to 33); entry 0 is unused.
constexpr CoreShape CoreInstructionShape(uint32_t opcode) {
  using W = CoreWord;
  switch (opcode) {
    case Core_op_jmp:
    case Core_gosub:
    case Core_op_pop:
    case Core_op_push:
    case Core_op_enter:
    case Core_op_leave:
      return {1, {W::Operand, W::Operand}};
    case Core_op_jz:
      return {2, {W::RawLabel, W::Operand}};
    case Core_op_not:
    case Core_op_neg:
      return {1, {W::RawRegister, W::Operand}};
    case Core_op_call:
      return {2, {W::RawCommand, W::RawResult}};
    case Core_op_end:
    case Core_op_nop:
    case Core_ret:
    case Core_op_reset:
      return {0, {W::Operand, W::Operand}};
    default:
      return {2, {W::Operand, W::Operand}};  // dst, src
  }
}

}  // namespace adv
