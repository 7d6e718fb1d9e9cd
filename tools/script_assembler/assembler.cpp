// The script assembler: two passes over the text form (tools/README.md).
// Pass 1 reads every line, lays out the code (every operand is one word),
// numbers the labels, collects texts, file names and Mem.dat words, and notes
// which bytes of code each line made (the line map). Between the passes each
// command called by name is checked against the command table's arguments,
// once every name is known; pass 2 resolves the values and encodes the
// words; then the five files are built. This file reads the lines and runs
// the passes; instructions and command calls are in assembler_calls.cpp,
// pass 2 and the files in assembler_output.cpp.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "assembler_passes.h"
#include "format/command_table.h"
#include "script_assembler.h"
#include "sys/text_codec.h"

namespace scriptasm {
namespace assembly {

// ---- Pass 1: reading lines ----

namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

bool ParseNumberText(std::string_view text, int64_t* value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  if (error != std::errc() || end != text.data() + text.size() || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<int64_t>(parsed);
  return true;
}

// The length of the UTF-8 character that begins at text[at] (1 to 4), or 0
// when the bytes there are no whole, well-formed character.
size_t Utf8SequenceAt(std::string_view text, size_t at) { return sys::utf8CharacterLength(text.substr(at)); }

// The whole character at text[at] for a message (one byte when it is no
// UTF-8 character).
std::string CharacterAt(std::string_view text, size_t at) {
  return std::string(text.substr(at, std::max<size_t>(Utf8SequenceAt(text, at), 1)));
}

// A token as a message shows it: a string in double quotes and in UTF-8 (its
// bytes are code page 932 by now), anything else in single quotes as written.
std::string Shown(const Token& token) {
  return token.kind == TokenKind::String ? "\"" + sys::toUtf8(token.text) + "\"" : "'" + token.text + "'";
}

}  // namespace

// A UTF-8 byte-order mark at the start (many editors on Windows write one)
// is no part of the first line. A source saved as UTF-16 is refused whole.
std::string_view Assembler::SkipByteOrderMark(std::string_view source) {
  constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
  if (source.substr(0, Utf8Mark.size()) == Utf8Mark) return source.substr(Utf8Mark.size());
  if (source.substr(0, 2) == "\xFF\xFE" || source.substr(0, 2) == "\xFE\xFF") {
    ErrorAt(1, "the source is saved as UTF-16: save it as UTF-8 (with or without a byte-order mark)");
    return {};
  }
  return source;
}

// Lines that are no UTF-8. A source saved in code page 932 gets one error, at
// the line of its first such byte, and nothing else is read (its strings and
// characters would give errors about what the bytes only seem to hold): a
// source with more than one line that is no UTF-8 and none of UTF-8 beyond
// ASCII. Otherwise (a line pasted from a file in code page 932 into a
// UTF-8 source) each such line gets its error and is read as code page 932,
// so that the rest of the source, its labels included, is checked as usual.
// The line numbers of the lines read as code page 932 go into
// codePageLines; false when nothing is to be read.
bool Assembler::CheckUtf8(std::string_view source, std::set<int>* codePageLines) {
  struct BadLine {
    int line;
    size_t column;  // in characters
    unsigned char byte;
  };
  std::vector<BadLine> bad;
  // A line of UTF-8 with a character beyond ASCII (code page 932 bytes form
  // such characters now and then, but hardly a whole line of them).
  bool utf8Line = false;
  int line = 1;
  size_t column = 1;
  bool lineBad = false;
  bool lineBeyondAscii = false;
  for (size_t at = 0; at < source.size(); ++column) {
    size_t length = Utf8SequenceAt(source, at);
    if (length == 0) {
      if (!lineBad) bad.push_back({line, column, static_cast<unsigned char>(source[at])});
      lineBad = true;
      length = 1;
    }
    lineBeyondAscii = lineBeyondAscii || length > 1;
    at += length;
    if (source[at - 1] == '\n' || at == source.size()) {
      utf8Line = utf8Line || (lineBeyondAscii && !lineBad);
      ++line;
      column = 0;
      lineBad = false;
      lineBeyondAscii = false;
    }
  }
  const bool wholeSource = !utf8Line && bad.size() > 1;
  for (const BadLine& entry : bad) {
    char byte[8];
    std::snprintf(byte, sizeof(byte), "0x%02X", entry.byte);
    const std::string where = std::string("byte ") + byte + " in column " + std::to_string(entry.column) +
                              " is no part of a UTF-8 character";
    if (wholeSource) {
      ErrorAt(entry.line, "the source is not UTF-8: " + where +
                              " (a source saved in code page 932 is converted with iconv -f CP932 -t UTF-8)");
      return false;
    }
    ErrorAt(entry.line, "this line is not UTF-8: " + where +
                            " (text in code page 932, Shift-JIS, copied from another file? Convert that file with "
                            "iconv -f CP932 -t UTF-8 and copy the line again)");
    codePageLines->insert(entry.line);
  }
  return true;
}

// Turns the body of a string literal (UTF-8 with escapes) into code page 932
// bytes: \n \r \t \\ \" and \xHH (a raw byte, not converted).
bool Assembler::DecodeString(std::string_view body, std::string* bytes) {
  std::string utf8;
  auto flush = [&]() {
    if (utf8.empty()) return true;
    bool lossless = true;
    std::string converted = sys::fromUtf8(utf8, sys::CodePage::Cp932, &lossless);
    if (!lossless) {
      Error("text has characters outside code page 932: \"" + utf8 + "\"");
      return false;
    }
    *bytes += converted;
    utf8.clear();
    return true;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    if (++i >= body.size()) break;
    switch (body[i]) {
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case '\\': utf8 += '\\'; break;
      case '"': utf8 += '"'; break;
      case 'x': {
        int64_t value = 0;
        if (i + 2 >= body.size() || !ParseNumberText("0x" + std::string(body.substr(i + 1, 2)), &value) ||
            value == 0) {
          Error("bad \\x escape (two hexadecimal digits, not 00)");
          return false;
        }
        if (!flush()) return false;
        *bytes += static_cast<char>(value);
        i += 2;
        break;
      }
      default:
        Error("unknown escape \\" + CharacterAt(body, i));
        return false;
    }
  }
  return flush();
}

bool Assembler::Tokenize(std::string_view line, std::vector<Token>* tokens) {
  tokens->clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
      break;
    } else if (c == '"') {
      size_t end = i + 1;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      if (end >= line.size()) {
        Error("unterminated string");
        return false;
      }
      Token token;
      token.kind = TokenKind::String;
      if (!DecodeString(line.substr(i + 1, end - i - 1), &token.text)) return false;
      tokens->push_back(token);
      i = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t end = i;
      while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
      Token token;
      token.kind = TokenKind::Number;
      token.text = line.substr(i, end - i);
      if (!ParseNumberText(token.text, &token.number)) {
        Error("bad number " + token.text);
        return false;
      }
      tokens->push_back(token);
      i = end;
    } else if (IsIdentifierStart(c)) {
      size_t end = i;
      while (end < line.size() && IsIdentifierChar(line[end])) ++end;
      tokens->push_back({TokenKind::Identifier, std::string(line.substr(i, end - i)), 0});
      i = end;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '>') {
      tokens->push_back({TokenKind::Punct, "->", 0});
      i += 2;
    } else if (std::strchr(",()[]+-:@=", c)) {
      tokens->push_back({TokenKind::Punct, std::string(1, c), 0});
      ++i;
    } else {
      Error("unexpected character '" + CharacterAt(line, i) + "'");
      return false;
    }
  }
  return true;
}

const Token& Assembler::Peek(size_t ahead) const {
  static const Token end;
  return cursor_ + ahead < tokens_.size() ? tokens_[cursor_ + ahead] : end;
}

Token Assembler::Next() { return cursor_ < tokens_.size() ? tokens_[cursor_++] : Token{}; }

bool Assembler::Accept(const char* punct) {
  if (Peek().kind == TokenKind::Punct && Peek().text == punct) {
    ++cursor_;
    return true;
  }
  return false;
}

bool Assembler::Expect(const char* punct) {
  if (Accept(punct)) return true;
  Error(std::string("expected '") + punct + "'");
  return false;
}

bool IsRegisterName(const std::string& name, uint32_t* reg) {
  if (name.size() < 2 || name[0] != 'r') return false;
  int64_t value = 0;
  if (!std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  if (!ParseNumberText(name.substr(1), &value)) return false;
  *reg = static_cast<uint32_t>(value);
  return true;
}

namespace {

const std::string ScriptRegisters = "r0 to r" + std::to_string(ZeroRegister - 1);

}  // namespace

// The game has registers r0 to r254 and reads any other as 0 (with an error
// in its log); r254 is the assembler's, which reads constants through it.
bool Assembler::CheckRegister(uint32_t reg, bool written) {
  if (reg >= static_cast<uint32_t>(adv::RegisterCount)) {
    Error("there is no register r" + std::to_string(reg) + ": the game's registers are r0 to r" +
          std::to_string(adv::RegisterCount - 1) + ", and a script has " + ScriptRegisters + " (r" +
          std::to_string(ZeroRegister) + " is the assembler's zero register)");
    return false;
  }
  if (written && reg == ZeroRegister) {
    Error("r" + std::to_string(ZeroRegister) +
          " is the assembler's zero register (constants are read through it) and must stay 0: a script has " +
          ScriptRegisters);
    return false;
  }
  return true;
}

bool Assembler::ParseRegisterToken(uint32_t* reg, bool written) {
  Token token = Next();
  if (token.kind == TokenKind::Identifier && IsRegisterName(token.text, reg)) return CheckRegister(*reg, written);
  Error("expected a register (" + ScriptRegisters + "), not " + Shown(token));
  return false;
}

uint32_t Assembler::AddText(uint32_t id, std::string bytes) {
  texts_.push_back({id, std::move(bytes), line_});
  nextTextId_ = id + 1;
  return static_cast<uint32_t>(texts_.size() - 1);
}

// A File.dat name: stored upper case (the second byte of a double-byte
// character stays), 1 to 32 bytes.
bool Assembler::FileValue(std::string name, Value* value) {
  const std::string written = sys::toUtf8(name);
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80)
      ++i;
    else
      name[i] = static_cast<char>(std::toupper(c));
  }
  if (name.empty() || name.size() > adv::FileRecordSize) {
    Error("a file name has 1 to 32 bytes");
    return false;
  }
  fileNames_.insert(name);
  fileLines_.emplace(name, line_);
  *value = {Value::File, 0, name, written};
  return true;
}

bool Assembler::ParseValue(Value* value, const std::string& registerMessage) {
  Token token = Next();
  if (token.kind == TokenKind::Punct && token.text == "-") {
    Token number = Next();
    if (number.kind != TokenKind::Number) {
      Error("expected a number after '-'");
      return false;
    }
    *value = {Value::Number, -number.number, {}, {}};
    return true;
  }
  if (token.kind == TokenKind::Number) {
    *value = {Value::Number, token.number, {}, {}};
    return true;
  }
  if (token.kind == TokenKind::String) {
    *value = {Value::Text, AddText(nextTextId_, token.text), {}, {}};
    return true;
  }
  if (token.kind != TokenKind::Identifier) {
    Error("expected a value");
    return false;
  }
  if (token.text == "file" && Accept("(")) {
    Token name = Next();
    if (name.kind != TokenKind::String || !Expect(")")) {
      Error("file takes a name in double quotes");
      return false;
    }
    return FileValue(name.text, value);
  }
  if (token.text == "str" && Accept("(")) {
    Token number = Next();
    if (number.kind != TokenKind::Number || number.number >= adv::StringRegisterCount || !Expect(")")) {
      Error("str takes a string register number 0 to 15");
      return false;
    }
    *value = {Value::StringRegister, number.number, {}, {}};
    return true;
  }
  if (token.text == "empty") {
    *value = {Value::Number, adv::EmptyTextValue, {}, {}};
    return true;
  }
  if (token.text == "nofile") {
    *value = {Value::Number, adv::EmptyFileNameValue, {}, {}};
    return true;
  }
  uint32_t reg = 0;
  if (IsRegisterName(token.text, &reg)) {
    Error(registerMessage + ", not the register " + token.text);
    return false;
  }
  *value = {Value::Symbol, 0, token.text, {}};
  return true;
}

bool Assembler::ParseOperand(Operand* operand, bool written) {
  const Token& token = Peek();
  if (token.kind == TokenKind::Identifier && Peek(1).kind == TokenKind::Punct && Peek(1).text == "[") {
    static const std::map<std::string, Operand::Form> forms = {
        {"user", Operand::UserMemory}, {"sys", Operand::SystemMemory}, {"temp", Operand::TempMemory},
        {"mem", Operand::MemWord},     {"memi", Operand::MemIndirect}, {"stack", Operand::StackSlot},
        {"local", Operand::Local}};
    auto form = forms.find(token.text);
    if (form == forms.end()) {
      Error("unknown memory '" + token.text + "' (user, sys, temp, mem, memi, stack, local)");
      return false;
    }
    operand->form = form->second;
    cursor_ += 2;
    if (operand->form == Operand::StackSlot || operand->form == Operand::Local) {
      if (!ParseValue(&operand->value, token.text + "[N] takes a number N")) return false;
    } else {
      if (!ParseRegisterToken(&operand->reg)) return false;
      operand->offset = {Value::Number, 0, {}, {}};
      if (Accept("+")) {
        if (operand->form == Operand::UserMemory || operand->form == Operand::SystemMemory) {
          Error("user[] and sys[] take a register only");
          return false;
        }
        if (!ParseValue(&operand->offset, "the k of " + token.text + "[rN + k] is a number"))
          return false;
      }
    }
    return Expect("]");
  }
  if (token.kind == TokenKind::Identifier) {
    uint32_t reg = 0;
    if (IsRegisterName(token.text, &reg)) {
      ++cursor_;
      operand->form = Operand::Register;
      operand->reg = reg;
      return CheckRegister(reg, written);
    }
    if (token.text == "framebase") {
      ++cursor_;
      operand->form = Operand::FrameBase;
      return true;
    }
    if (token.text == "raw" && Peek(1).kind == TokenKind::Punct && Peek(1).text == "(") {
      cursor_ += 2;
      operand->form = Operand::Raw;
      return ParseValue(&operand->value, "raw(...) takes the operand word as a number") && Expect(")");
    }
  }
  operand->form = Operand::Plain;
  return ParseValue(&operand->value);
}

void Assembler::EmitWord(uint32_t word) {
  CodeItem item;
  item.kind = CodeItem::Word;
  item.word = word;
  item.line = line_;
  code_.push_back(item);
}

void Assembler::EmitOperand(const Operand& operand) {
  CodeItem item;
  item.kind = CodeItem::OperandWord;
  item.operand = operand;
  item.line = line_;
  code_.push_back(item);
}

void Assembler::EmitValue(const Value& value) {
  CodeItem item;
  item.kind = CodeItem::RawValue;
  item.value = value;
  item.line = line_;
  code_.push_back(item);
}

void Assembler::DefineLabel(const std::string& name, std::optional<uint32_t> number, std::optional<int64_t> offset) {
  uint32_t reg = 0;
  if (IsRegisterName(name, &reg) || name[0] == '.') {
    Error("'" + name + "' cannot name a label");
    return;
  }
  if (labels_.count(name) || equates_.count(name) || memNames_.count(name)) {
    Error("'" + name + "' is defined twice");
    return;
  }
  uint32_t value = number.value_or(nextLabel_);
  if (value == 0 || !labelNumbers_.insert(value).second) {
    Error("label number " + std::to_string(value) + " is taken or 0");
    return;
  }
  nextLabel_ = value + 1;
  Label label;
  label.number = value;
  label.line = line_;
  if (offset)
    label.offset = offset;
  else
    label.position = static_cast<uint32_t>(code_.size());
  labels_[name] = label;
}

void Assembler::ParseLine(std::string_view line) {
  int errorsBefore = errorCount_;
  if (!Tokenize(line, &tokens_)) return;
  cursor_ = 0;
  // Labels: name: or name@N:
  while (Peek().kind == TokenKind::Identifier && Peek().text[0] != '.') {
    if (Peek(1).kind == TokenKind::Punct && Peek(1).text == ":") {
      DefineLabel(Next().text, std::nullopt, std::nullopt);
      Next();
    } else if (Peek(1).kind == TokenKind::Punct && Peek(1).text == "@" && Peek(2).kind == TokenKind::Number &&
               Peek(3).kind == TokenKind::Punct && Peek(3).text == ":") {
      std::string name = Next().text;
      Next();
      uint32_t number = static_cast<uint32_t>(Next().number);
      Next();
      DefineLabel(name, number, std::nullopt);
    } else {
      break;
    }
  }
  if (AtEnd()) return;
  Token head = Next();
  if (head.kind != TokenKind::Identifier) {
    Error("expected an instruction, a command or a directive");
    return;
  }
  if (head.text[0] == '.')
    Directive(head.text);
  else if (Peek().kind == TokenKind::Punct && Peek().text == "(")
    CommandCall(head.text);
  else
    Instruction(head.text);
  if (!AtEnd() && errorCount_ == errorsBefore) Error("unexpected " + Shown(Peek()) + " at the end of the line");
}

void Assembler::Directive(const std::string& name) {
  if (name == ".start") {
    Value value;
    if (ParseValue(&value, ".start takes a label or an offset")) {
      start_ = value;
      startLine_ = line_;
    }
  } else if (name == ".stamp") {
    Value value;
    if (ParseValue(&value)) {
      if (value.kind != Value::Number)
        Error(".stamp takes a number");
      else
        stamp_ = static_cast<uint32_t>(value.number);
    }
  } else if (name == ".scramble") {
    scramble_ = true;
  } else if (name == ".file") {
    Token token = Next();
    if (token.kind != TokenKind::String) {
      Error(".file takes a name in double quotes");
      return;
    }
    Value value;
    FileValue(token.text, &value);
  } else if (name == ".text") {
    uint32_t id = nextTextId_;
    if (Peek().kind == TokenKind::Number) id = static_cast<uint32_t>(Next().number);
    Token token = Next();
    if (token.kind != TokenKind::String) {
      Error(".text takes an optional id and a text in double quotes");
      return;
    }
    AddText(id, token.text);
  } else if (name == ".textcount") {
    Token token = Next();
    if (token.kind != TokenKind::Number) {
      Error(".textcount takes a number");
      return;
    }
    textCount_ = static_cast<uint32_t>(token.number);
  } else if (name == ".mem") {
    if (Peek().kind == TokenKind::Identifier && Peek(1).kind == TokenKind::Punct && Peek(1).text == ":") {
      std::string symbol = Next().text;
      Next();
      if (labels_.count(symbol) || equates_.count(symbol) || memNames_.count(symbol))
        Error("'" + symbol + "' is defined twice");
      memNames_[symbol] = static_cast<uint32_t>(memWords_.size());
    }
    do {
      Value value;
      if (!ParseValue(&value)) return;
      memWords_.push_back({value, line_});
    } while (Accept(","));
  } else if (name == ".equ") {
    Token symbol = Next();
    Value value;
    if (symbol.kind != TokenKind::Identifier) {
      Error(".equ takes a name and a value");
      return;
    }
    if (!ParseValue(&value, ".equ names a value")) return;
    if (labels_.count(symbol.text) || equates_.count(symbol.text) || memNames_.count(symbol.text))
      Error("'" + symbol.text + "' is defined twice");
    equates_[symbol.text] = value;
  } else if (name == ".word") {
    do {
      Value value;
      if (!ParseValue(&value)) return;
      EmitValue(value);
    } while (Accept(","));
  } else if (name == ".label") {
    Token symbol = Next();
    std::optional<uint32_t> number;
    if (Accept("@")) number = static_cast<uint32_t>(Next().number);
    Value offset;
    if (symbol.kind != TokenKind::Identifier || !Expect("=") || !ParseValue(&offset) ||
        offset.kind != Value::Number) {
      Error(".label takes a name, an optional @number, '=' and an offset");
      return;
    }
    DefineLabel(symbol.text, number, offset.number);
  } else {
    Error("unknown directive " + name);
  }
}

AssembleResult Assembler::Run(std::string_view source) {
  source = SkipByteOrderMark(source);
  std::set<int> codePageLines;
  size_t begin = errorCount_ == 0 && CheckUtf8(source, &codePageLines) ? 0 : source.size() + 1;
  while (begin <= source.size()) {
    size_t end = source.find('\n', begin);
    if (end == std::string_view::npos) end = source.size();
    ++line_;
    std::string_view line = source.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t wordsBefore = code_.size();
    if (codePageLines.count(line_))
      ParseLine(sys::toUtf8(line));
    else
      ParseLine(line);
    if (code_.size() > wordsBefore)
      lineMap_.push_back({static_cast<uint32_t>(adv::LabelBase + 4 * wordsBefore),
                          static_cast<uint32_t>(adv::LabelBase + 4 * code_.size()), line_});
    begin = end + 1;
  }
  CheckCalls();
  CheckNames();
  AssembleResult result;
  if (errorCount_ == 0) BuildFiles(&result);
  result.ok = errorCount_ == 0;
  auto byLine = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(errors_.begin(), errors_.end(), byLine);
  for (const auto& [line, error] : errors_) result.errors += error;
  std::stable_sort(warnings_.begin(), warnings_.end(), byLine);
  for (const auto& [line, warning] : warnings_) result.warnings += warning;
  std::vector<std::pair<int, std::string>> messages = errors_;
  messages.insert(messages.end(), warnings_.begin(), warnings_.end());
  std::stable_sort(messages.begin(), messages.end(), byLine);
  for (const auto& [line, message] : messages) result.messages += message;
  if (result.ok) {
    result.lineMap = std::move(lineMap_);
    for (const TextRecord& text : texts_) result.places.textLines.push_back(text.line);
    for (const auto& [name, label] : labels_) result.places.labels[label.number] = {name, label.line};
    result.places.fileLines = fileLines_;
  } else {
    result.files = {};
  }
  return result;
}

}  // namespace assembly

AssembleResult Assemble(std::string_view source, const AssembleOptions& options, std::string_view sourceName) {
  assembly::Assembler assembler(sourceName, options);
  return assembler.Run(source);
}

}  // namespace scriptasm
