// The string registers as the script sees them: the ring that hands out
// registers, the formatter of wsprint and the string commands of group 0x12
// (copy, append, cut, search, replace, compare, take characters, strip tags).
//
// A register holds at most 2046 bytes and its NUL: every result that would be
// longer is cut there. The script's format strings never reach a printf
// function: wsprint formats integers with a formatter of its own.
//
// Interpreter thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_context.h"

namespace adv {

// The longest text a register holds (its last byte is always the NUL).
inline constexpr size_t StringRegisterTextMax = StringRegisterSize - 1;
// The output buffer of wsprint, of text operands and of data-file texts.
inline constexpr size_t StringWorkSize = 4096;
// The values wsprint takes after its format.
inline constexpr int WsprintValueCount = 8;

// The register a destination operand names (a StringRef of register 0-15),
// or null.
char* AdvDestinationRegister(uint32_t operand);
// Logs "<command> : string型以外の型を指定しました。" to window 0.
void AdvLogNotStringType(const char* command);
// Copies text into register (cut at 2046 bytes, NUL-terminated).
void AdvStringRegisterSet(char* stringRegister, std::string_view text);

// The text form of an operand (a register's text, a Text.dat text or the
// empty text), read with a limit of limit bytes including its 4-byte id.
std::string AdvOperandText(ScriptContext* ctx, uint32_t operand, size_t limit = StringWorkSize);
// The file form: a register's whole text upper-cased in its ASCII letters
// (double-byte characters untouched) unless it begins with "http"; the empty
// text for 0x0FFFFFFF and 0x1FFFFFFF; else the 32-byte name of that File.dat
// record. The access is not recorded.
std::string AdvOperandFileText(ScriptContext* ctx, uint32_t operand);

// Formats one integer conversion: spec runs from its "%" up to and including
// its conversion. Only flags ("-", "+", " ", "#", "0"), a width, a point and a
// precision (both capped below StringWorkSize), an optional "l" and the
// conversions d, D (signed decimal), x, X (hexadecimal of the 32 bits) and c
// (the low byte) are understood; false for anything else, which the caller
// copies as text.
bool AdvFormatInteger(std::string_view spec, int32_t value, std::string* out);
// The text wsprint makes of format and its values: "%%" a percent sign, "%'"
// a double quote, "%n" CR LF, "%s"/"%S"/"%t"/"%T" a value's text form,
// "%f"/"%F" its file form, any other "%" an integer conversion of the next
// value. Values are taken in order; a ninth reads as 0. The result is cut at
// StringWorkSize - 1 bytes.
std::string AdvWsprintFormat(ScriptContext* ctx, const char* format, const int32_t values[WsprintValueCount]);

// Binds the string commands of group 0x12.
void AdvStringCommandsBind();

}  // namespace adv
