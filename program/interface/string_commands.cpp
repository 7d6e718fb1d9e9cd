// String registers and the string commands of group 0x12 (see
// string_commands.h). Arguments are listed in push order, so each handler
// pops them last first:
//
//   0x120006 string (ignored)              0x120080 string_add_no (n)
//   0x120086 get_active_string_add_no      0x120009 wsprint (v8..v1, format, dest)
//   0x120007 strcpyf (count, source, dest) 0x12003a strcpy (count, source, dest)
//   0x120004 strcatf (source, dest)        0x12003b strcat (source, dest)
//   0x120015 strlenf (source)              0x12006b strlen (source)
//   0x120005 strgetcf (count, start, source)
//   0x120003 stristr (needle, haystack)    0x12006d stricmp (b, a)
//   0x120012 strreplace (replacement, search, dest)
//   0x120038 strslim (dest)                0x120039 strcut (n, dest)
//   0x120077 substr (count, start, source, dest)
//   0x12004d is_string (value)             0x120050 get_char (flag, index, dest)
//   0x120078 get_str_char (index, source)  0x120081 cat_str_char (character, dest)
//   0x120083 str_indexof (length, start, search, source)
//
// Every index a script hands in is checked against the text it names before
// a byte is read or written; a start outside the text gives the empty text
// or 0.
#include "interface/string_commands.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "shell/string_helpers.h"
#include "sys/text_codec.h"
#include "text/message_layout.h"

namespace adv {
namespace {

constexpr uint32_t TextIdSize = 4;

bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII letters upper-cased; both bytes of a double-byte character are kept.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i])) {
      ++i;
      continue;
    }
    out[i] = AsciiUpper(out[i]);
  }
  return out;
}

// The text form of a source operand whose Text.dat texts the command reads
// with limit bytes (the 4-byte text id included); a register operand yields
// its whole text whatever the limit.
std::string SourceText(ScriptContext* ctx, uint32_t operand, size_t limit) {
  if (IsStringRefOperand(operand)) limit = std::max<size_t>(limit, StringRegisterSize + TextIdSize);
  return AdvOperandText(ctx, operand, limit);
}

int32_t SignedByte(char c) { return static_cast<int32_t>(static_cast<signed char>(c)); }

size_t RegisterLength(const char* stringRegister) { return strnlen(stringRegister, StringRegisterTextMax); }

// Appends text to a register, cut at its 2046 bytes.
void RegisterAppend(char* stringRegister, std::string_view text) {
  const size_t length = RegisterLength(stringRegister);
  const size_t n = std::min(text.size(), StringRegisterTextMax - length);
  std::memcpy(stringRegister + length, text.data(), n);
  stringRegister[length + n] = '\0';
  stringRegister[StringRegisterTextMax] = '\0';
}

// ---- The ring ----

int32_t CmdString(ScriptContext* ctx) {
  PopInt(ctx);
  StringRegisterBlock& strings = ctx->strings;
  const uint32_t position = strings.ringPosition % StringRegisterCount;
  std::memset(strings.registers[position], 0, StringRegisterSize);
  strings.ringPosition = (position + 1) % StringRegisterCount;
  AdvSetResult(ctx, static_cast<int32_t>(StringRef(position)));
  AdvLog(LogKeyCommand, "string %u", position);
  return 1;
}

int32_t CmdStringAddNo(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  StringRegisterBlock& strings = ctx->strings;
  const uint32_t previous = strings.ringPosition % StringRegisterCount;
  if (n == 0) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyCommand, "string %d : prevno=%u => actno=%d", n, previous, 0);
    return 1;
  }
  const int64_t sum = (static_cast<int64_t>(previous) + n) % StringRegisterCount;
  const auto position = static_cast<uint32_t>(sum < 0 ? sum + StringRegisterCount : sum);
  strings.ringPosition = position;
  std::memset(strings.registers[position], 0, StringRegisterSize);
  AdvSetResult(ctx, static_cast<int32_t>(StringRef(position)));
  AdvLog(LogKeyCommand, "string %d : prevno=%u => actno=%u", n, previous, position);
  return 1;
}

int32_t CmdGetActiveStringAddNo(ScriptContext* ctx) {
  const auto position = static_cast<int32_t>(ctx->strings.ringPosition % StringRegisterCount);
  AdvSetResult(ctx, position);
  AdvLog(LogKeyCommand, "get_active_string_add_no => %d", position);
  return 1;
}

// ---- Formatting ----

int32_t CmdWsprint(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const auto formatOperand = static_cast<uint32_t>(PopInt(ctx));
  int32_t values[WsprintValueCount];
  for (int32_t& value : values) value = PopInt(ctx);
  const std::string format = AdvOperandText(ctx, formatOperand);
  const std::string text = AdvWsprintFormat(ctx, format.c_str(), values);
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("wsprint");
    return 1;
  }
  AdvStringRegisterSet(stringRegister, text);
  return 1;
}

// ---- Copy and append ----

// strcpy and strcpyf: count bytes of source (-1 or any negative: all of it);
// a shorter source is padded with NULs up to count, and no NUL is added when
// count does not exceed the source, so the register's old bytes after count
// stay.
void CopyCounted(char* stringRegister, const std::string& source, int32_t count) {
  if (count < 0) {
    AdvStringRegisterSet(stringRegister, source);
    return;
  }
  const size_t n = std::min<size_t>(static_cast<uint32_t>(count), StringRegisterTextMax);
  const size_t fromSource = std::min(n, source.size());
  std::memcpy(stringRegister, source.data(), fromSource);
  std::memset(stringRegister + fromSource, 0, n - fromSource);
  stringRegister[StringRegisterTextMax] = '\0';
}

template <bool FileForm>
int32_t CmdStrcpy(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const int32_t count = PopInt(ctx);
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType(FileForm ? "strcpyf" : "strcpy");
    return 1;
  }
  CopyCounted(stringRegister, FileForm ? AdvOperandFileText(ctx, source) : AdvOperandText(ctx, source), count);
  return 1;
}

template <bool FileForm>
int32_t CmdStrcat(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType(FileForm ? "strcatf" : "strcat");
    return 1;
  }
  RegisterAppend(stringRegister, FileForm ? AdvOperandFileText(ctx, source) : AdvOperandText(ctx, source));
  return 1;
}

// ---- Measure and take characters ----

int32_t CmdStrlenf(ScriptContext* ctx) {
  const std::string text = AdvOperandFileText(ctx, static_cast<uint32_t>(PopInt(ctx)));
  const auto length = static_cast<int32_t>(text.size());
  AdvSetResult(ctx, length);
  AdvLog(LogKeyCommand, "[%d]strlenf %s", length, text.c_str());
  return 1;
}

int32_t CmdStrlen(ScriptContext* ctx) {
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const char* stringRegister = AdvDestinationRegister(source);
  const std::string text =
      stringRegister ? std::string(stringRegister, RegisterLength(stringRegister)) : AdvOperandText(ctx, source);
  const auto length = static_cast<int32_t>(text.size());
  AdvSetResult(ctx, length);
  AdvLog(LogKeyCommand, "[%d]strlen %s", length, text.c_str());
  return 1;
}

int32_t CmdStrgetcf(ScriptContext* ctx) {
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const int32_t start = PopInt(ctx);
  const int32_t count = PopInt(ctx);
  std::string text = AdvOperandFileText(ctx, source);
  if (text.size() > StringWorkSize - 1) text.resize(StringWorkSize - 1);
  // A start outside the text gives 0: nothing is read beyond it.
  if (start < 0 || static_cast<size_t>(start) >= text.size() || count < 0) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  const auto first = static_cast<size_t>(start);
  int32_t result = 0;
  if (count == 0) {
    result = SignedByte(text[first]);
  } else {
    const size_t end = first + static_cast<uint32_t>(count);
    if (end > text.size()) {  // fewer than count digits are there
      AdvSetResult(ctx, 0);
      return 1;
    }
    for (size_t i = first; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        AdvSetResult(ctx, 0);
        return 1;
      }
    }
    result = AdvParseInt(std::string(text, first, end - first).c_str(), nullptr);
  }
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d]strgetcf %s, %d, %d", result, text.c_str(), start, count);
  return 1;
}

// ---- Search and compare ----

int32_t CmdStristr(ScriptContext* ctx) {
  const auto haystack = static_cast<uint32_t>(PopInt(ctx));
  const auto needle = static_cast<uint32_t>(PopInt(ctx));
  constexpr size_t Limit = 1023;
  std::string a = AdvOperandFileText(ctx, haystack);
  std::string b = AdvOperandFileText(ctx, needle);
  if (a.size() > Limit) a.resize(Limit);
  if (b.size() > Limit) b.resize(Limit);
  AdvSetResult(ctx, UpperAscii(a).find(UpperAscii(b)) != std::string::npos ? 1 : 0);
  return 1;
}

int32_t CmdStricmp(ScriptContext* ctx) {
  const auto a = static_cast<uint32_t>(PopInt(ctx));
  const auto b = static_cast<uint32_t>(PopInt(ctx));
  AdvSetResult(ctx, UpperAscii(AdvOperandText(ctx, a)) == UpperAscii(AdvOperandText(ctx, b)) ? 0 : 1);
  return 1;
}

int32_t CmdStrreplace(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const auto search = static_cast<uint32_t>(PopInt(ctx));
  const auto replacement = static_cast<uint32_t>(PopInt(ctx));
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("strreplace");
    return 1;
  }
  const std::string searchText = AdvOperandFileText(ctx, search);
  const std::string replacementText = AdvOperandFileText(ctx, replacement);
  const std::string_view text(stringRegister, RegisterLength(stringRegister));
  const size_t at = text.find(searchText);
  if (at == std::string_view::npos) return 1;
  // The replacement is written over the bytes from the occurrence on, with
  // no NUL of its own: what it does not cover stays. When it runs past the
  // old end, the text ends after it (cut at the register's 2046 bytes).
  const size_t oldLength = text.size();
  const size_t n = std::min(replacementText.size(), StringRegisterTextMax - at);
  std::memcpy(stringRegister + at, replacementText.data(), n);
  if (at + n > oldLength) stringRegister[at + n] = '\0';
  stringRegister[StringRegisterTextMax] = '\0';
  return 1;
}

int32_t CmdStrIndexof(ScriptContext* ctx) {
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const auto search = static_cast<uint32_t>(PopInt(ctx));
  const int32_t start = PopInt(ctx);
  const int32_t length = PopInt(ctx);
  std::string searchText = AdvOperandText(ctx, search);
  if (searchText.size() > 27) searchText.resize(27);
  std::string sourceText;
  if (IsStringRefOperand(source)) {
    const uint32_t s = source & ~StringRefBit;
    if (s >= static_cast<uint32_t>(StringRegisterCount)) {
      AdvLog(LogKeyError, "error str_indexof(), stringno=%u overflow", s);
      AdvSetResult(ctx, -1);
      return 0;
    }
    const char* stringRegister = ctx->strings.registers[s];
    sourceText.assign(stringRegister, RegisterLength(stringRegister));
  } else {
    sourceText = AdvOperandText(ctx, source);
  }
  AdvSetResult(ctx, -1);
  if (start < 0) {
    AdvLog(LogKeyError, "error str_indexof(), index < 0");
    return 0;
  }
  const int64_t left = static_cast<int64_t>(sourceText.size()) - start;
  const int64_t n = length == -1 ? left : length;
  if (n < 0) {
    AdvLog(LogKeyError, "error str_indexof(), length < 0");
    return 0;
  }
  if (n > left) {
    AdvLog(LogKeyError, "error str_indexof(), index over");
    return 0;
  }
  const std::string_view window(sourceText.data() + start, static_cast<size_t>(n));
  const size_t at = window.find(searchText);
  if (at != std::string_view::npos) AdvSetResult(ctx, start + static_cast<int32_t>(at));
  return 1;
}

// ---- Cut and filter ----

int32_t CmdStrslim(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("strslim");
    AdvSetResult(ctx, 0);
    return 1;
  }
  // Drops every "<" with the byte after it; the rest of a tag stays.
  const std::string before(stringRegister, RegisterLength(stringRegister));
  std::string after;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '<') {
      ++i;
      continue;
    }
    after.push_back(before[i]);
  }
  AdvStringRegisterSet(stringRegister, after);
  AdvSetResult(ctx, 1);
  AdvLog(LogKeyCommand, "strslim [%s][%s]", before.c_str(), after.c_str());
  return 1;
}

// The last character start at or before byte at of text: characters are
// walked from the start, a lead byte taking its trail byte with it.
size_t CharacterStartAtOrBefore(std::string_view text, size_t at) {
  size_t start = 0;
  for (size_t i = 0; i <= at && i < text.size();) {
    start = i;
    i += AdvTextIsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  return std::min(start, at);
}

int32_t CmdStrcut(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const int32_t n = PopInt(ctx);
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("strcut");
    AdvSetResult(ctx, 0);
    return 1;
  }
  const size_t length = RegisterLength(stringRegister);
  // A step takes two bytes when the byte after the current one is a lead
  // byte or CR; the step never passes the terminator.
  int32_t count = 0;
  for (size_t i = 0; i < length;) {
    ++count;
    const bool wide = i + 1 < length && (IsLeadByte(stringRegister[i + 1]) || stringRegister[i + 1] == '\r');
    i += wide ? 2 : 1;
  }
  const std::string text(stringRegister, length);
  if (count > n) {
    // n two-byte characters; a negative n leaves nothing.
    size_t cut = 0;
    if (n > 0) {
      cut = 2 * static_cast<size_t>(n);
      if (cut < length && !IsLeadByte(stringRegister[cut])) ++cut;
    }
    // A cut inside a double-byte character moves back to its start, so no
    // half character is left at the end.
    if (cut < length) stringRegister[CharacterStartAtOrBefore(text, cut)] = '\0';
  }
  AdvSetResult(ctx, count);
  AdvLog(LogKeyCommand, "strcut [%s][%d]", text.c_str(), n);
  return 1;
}

int32_t CmdSubstr(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const int32_t start = PopInt(ctx);
  const int32_t count = PopInt(ctx);
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("substr");
    return 1;
  }
  const std::string text = SourceText(ctx, source, 2048);
  std::string part;
  if (start >= 0 && static_cast<size_t>(start) < text.size() && count >= -1) {
    const size_t left = text.size() - static_cast<size_t>(start);
    part = text.substr(static_cast<size_t>(start), count == -1 ? left : std::min<size_t>(left, static_cast<uint32_t>(count)));
  }
  AdvStringRegisterSet(stringRegister, part);
  return 1;
}

// ---- Characters ----

int32_t CmdIsString(ScriptContext* ctx) {
  const auto value = static_cast<uint32_t>(PopInt(ctx));
  AdvSetResult(ctx, (value & StringRefBit) != 0 ? 1 : 0);
  return 1;
}

int32_t CmdGetChar(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const int32_t index = PopInt(ctx);
  PopInt(ctx);  // the flag does not change the result
  const char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("get_char");
    return 1;
  }
  const auto length = static_cast<int32_t>(RegisterLength(stringRegister));
  if (index < 0 || index > length) {
    AdvLog(LogKeyError, "%s[%d/%d]", sys::cp932("get_char : 文字の位置指定がオーバーしています。"), index, length);
    return 1;
  }
  AdvSetResult(ctx, SignedByte(stringRegister[index]));
  return 1;
}

int32_t CmdGetStrChar(ScriptContext* ctx) {
  const auto source = static_cast<uint32_t>(PopInt(ctx));
  const int32_t index = PopInt(ctx);
  constexpr int32_t Limit = 2048;
  if (index < 0 || index >= Limit) {
    AdvLog(LogKeyError, "get_str_char : string position error");
    AdvSetResult(ctx, -1);
    return 0;
  }
  const std::string text = AdvOperandText(ctx, source, Limit + TextIdSize);
  AdvSetResult(ctx, static_cast<size_t>(index) < text.size() ? SignedByte(text[index]) : 0);
  return 1;
}

int32_t CmdCatStrChar(ScriptContext* ctx) {
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  const int32_t character = PopInt(ctx);
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("cat_str_char");
    AdvSetResult(ctx, -1);
    return 1;
  }
  const char byte = static_cast<char>(character & 0xFF);
  RegisterAppend(stringRegister, std::string_view(&byte, byte ? 1 : 0));
  AdvSetResult(ctx, 0);
  return 1;
}

}  // namespace

// ---- Shared helpers ----

char* AdvDestinationRegister(uint32_t operand) {
  if (!IsStringRefOperand(operand)) return nullptr;
  const uint32_t s = operand & ~StringRefBit;
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || s >= static_cast<uint32_t>(StringRegisterCount)) return nullptr;
  return ctx->strings.registers[s];
}

void AdvLogNotStringType(const char* command) {
  AdvLog(LogKeyError, "%s%s", command, sys::cp932(" : string型以外の型を指定しました。"));
}

void AdvStringRegisterSet(char* stringRegister, std::string_view text) {
  const size_t n = std::min(text.size(), StringRegisterTextMax);
  if (n > 0) std::memcpy(stringRegister, text.data(), n);
  stringRegister[n] = '\0';
}

std::string AdvOperandText(ScriptContext* ctx, uint32_t operand, size_t limit) {
  if (limit <= TextIdSize) return {};
  std::vector<char> buffer(limit);
  AdvGetTextOperand(buffer.data(), ctx->tables, operand, static_cast<uint32_t>(limit));
  return std::string(buffer.data() + TextIdSize);
}

std::string AdvOperandFileText(ScriptContext* ctx, uint32_t operand) {
  if (operand == EmptyTextValue || operand == EmptyFileNameValue) return {};
  if (IsStringRefOperand(operand)) {
    const uint32_t s = operand & ~StringRefBit;
    if (s >= static_cast<uint32_t>(StringRegisterCount)) {
      AdvLog(LogKeyError, "string register out of range %u", s);
      return {};
    }
    const char* stringRegister = ctx->strings.registers[s];
    std::string text(stringRegister, RegisterLength(stringRegister));
    return text.rfind("http", 0) == 0 ? text : UpperAscii(text);
  }
  char name[FileNameSize + 1] = {};
  AdvGetFileOperand(name, ctx->tables, operand, 0);
  return std::string(name);
}

bool AdvFormatInteger(std::string_view spec, int32_t value, std::string* out) {
  size_t i = 1;  // after the "%"
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  for (; i < spec.size(); ++i) {
    const char c = spec[i];
    if (c == '-') left = true;
    else if (c == '+') plus = true;
    else if (c == ' ') space = true;
    else if (c == '#') alternate = true;
    else if (c == '0') zero = true;
    else break;
  }
  // Width and precision: digits only, capped so the field fits the buffer.
  constexpr size_t Cap = StringWorkSize - 1;
  auto number = [&](size_t* value) {
    *value = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
      *value = std::min(*value * 10 + static_cast<size_t>(spec[i] - '0'), Cap);
      ++i;
    }
  };
  size_t width = 0;
  number(&width);
  bool hasPrecision = false;
  size_t precision = 0;
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    hasPrecision = true;
    number(&precision);
  }
  if (i < spec.size() && spec[i] == 'l') ++i;
  if (i + 1 != spec.size()) return false;
  const char conversion = spec[i];
  std::string prefix;
  std::string digits;
  if (conversion == 'c') {
    digits.assign(1, static_cast<char>(value & 0xFF));
  } else if (conversion == 'd' || conversion == 'D') {
    char buffer[16];
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    digits.assign(buffer, std::to_chars(buffer, buffer + sizeof(buffer), magnitude).ptr);
    if (value < 0) prefix = "-";
    else if (plus) prefix = "+";
    else if (space) prefix = " ";
  } else if (conversion == 'x' || conversion == 'X') {
    char buffer[16];
    digits.assign(buffer, std::to_chars(buffer, buffer + sizeof(buffer), static_cast<uint32_t>(value), 16).ptr);
    if (conversion == 'X')
      for (char& c : digits) c = AsciiUpper(c);
    if (alternate && value != 0) prefix = conversion == 'X' ? "0X" : "0x";
  } else {
    return false;
  }
  if (conversion != 'c' && hasPrecision) {
    if (precision == 0 && value == 0) digits.clear();
    if (digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
  }
  const size_t length = prefix.size() + digits.size();
  const size_t pad = width > length ? width - length : 0;
  if (left) {
    out->append(prefix).append(digits).append(pad, ' ');
  } else if (zero && !(hasPrecision && conversion != 'c')) {
    out->append(prefix).append(pad, '0').append(digits);
  } else {
    out->append(pad, ' ').append(prefix).append(digits);
  }
  return true;
}

std::string AdvWsprintFormat(ScriptContext* ctx, const char* format, const int32_t values[WsprintValueCount]) {
  std::string out;
  int next = 0;
  auto take = [&]() -> int32_t { return next < WsprintValueCount ? values[next++] : (++next, 0); };
  constexpr size_t Limit = StringWorkSize - 1;
  for (const char* p = format; *p && out.size() < Limit;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    const char c = p[1];
    if (c == '\0') {  // a "%" that ends the format stays as it is
      out.push_back('%');
      break;
    }
    switch (c) {
      case '%': out.push_back('%'); p += 2; continue;
      case '\'': out.push_back('"'); p += 2; continue;
      case 'n': out.append("\r\n"); p += 2; continue;
      case 's': case 'S': case 't': case 'T':
        out.append(AdvOperandText(ctx, static_cast<uint32_t>(take())));
        p += 2;
        continue;
      case 'f': case 'F':
        out.append(AdvOperandFileText(ctx, static_cast<uint32_t>(take())));
        p += 2;
        continue;
      default: break;
    }
    // The conversion runs up to and including the first of "dDxXc" (or to
    // the end of the format when none follows).
    const char* end = p + 1;
    while (*end && !std::strchr("dDxXc", *end)) {
      if (IsLeadByte(*end) && end[1]) ++end;
      ++end;
    }
    if (*end) ++end;
    const std::string_view spec(p, static_cast<size_t>(end - p));
    if (!AdvFormatInteger(spec, take(), &out)) out.append(spec);
    p = end;
  }
  if (out.size() > Limit) out.resize(Limit);
  return out;
}

void AdvStringCommandsBind() {
  AdvCommandBind(Command::string, CmdString);
  AdvCommandBind(Command::string_add_no, CmdStringAddNo);
  AdvCommandBind(Command::get_active_string_add_no, CmdGetActiveStringAddNo);
  AdvCommandBind(Command::wsprint, CmdWsprint);
  AdvCommandBind(Command::strcpyf, CmdStrcpy<true>);
  AdvCommandBind(Command::strcpy, CmdStrcpy<false>);
  AdvCommandBind(Command::strcatf, CmdStrcat<true>);
  AdvCommandBind(Command::strcat, CmdStrcat<false>);
  AdvCommandBind(Command::strlenf, CmdStrlenf);
  AdvCommandBind(Command::strlen, CmdStrlen);
  AdvCommandBind(Command::strgetcf, CmdStrgetcf);
  AdvCommandBind(Command::stristr, CmdStristr);
  AdvCommandBind(Command::stricmp, CmdStricmp);
  AdvCommandBind(Command::strreplace, CmdStrreplace);
  AdvCommandBind(Command::strslim, CmdStrslim);
  AdvCommandBind(Command::strcut, CmdStrcut);
  AdvCommandBind(Command::substr, CmdSubstr);
  AdvCommandBind(Command::is_string, CmdIsString);
  AdvCommandBind(Command::get_char, CmdGetChar);
  AdvCommandBind(Command::get_str_char, CmdGetStrChar);
  AdvCommandBind(Command::cat_str_char, CmdCatStrChar);
  AdvCommandBind(Command::str_indexof, CmdStrIndexof);
}

}  // namespace adv
