// The script assembler: two passes over the text form (tools/README.md).
// Pass 1 reads every line, lays out the code (every operand is one word),
// numbers the labels, collects texts, file names and Mem.dat words, and notes
// which bytes of code each line made (the line map). Between the passes each
// command called by name is checked against the command table's arguments,
// once every name is known; pass 2 resolves the values and encodes the
// words; then the five files are built.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "format/command_table.h"
#include "script_assembler.h"
#include "sys/text_codec.h"

namespace scriptasm {
namespace {

using adv::OperandKind;

// ---- Tokens ----

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;     // identifier, punctuation, or the string's bytes (code page 932)
  int64_t number = 0;
};

// ---- Values and operands, resolved in pass 2 ----

struct Value {
  enum Kind { Number, Symbol, Text, File, StringRegister } kind = Number;
  int64_t number = 0;  // Number, StringRegister; Text: the record index
  std::string name;    // Symbol; File: the stored name
};

struct Operand {
  enum Form { Plain, UserMemory, SystemMemory, StackSlot, Register, TempMemory, MemWord, MemIndirect, Local, FrameBase, Raw };
  Form form = Plain;
  Value value;        // Plain, Raw; StackSlot and Local: the index
  uint32_t reg = 0;   // the register of the memory forms and Register
  Value offset;       // k of TempMemory, MemWord, MemIndirect
};

struct CodeItem {
  enum Kind { Word, OperandWord, RawValue } kind = Word;
  uint32_t word = 0;
  Operand operand;
  Value value;
  int line = 0;
};

struct Label {
  uint32_t number = 0;
  std::optional<uint32_t> position;  // code index (words from byte 12)
  std::optional<int64_t> offset;     // an explicit offset (.label)
  int line = 0;
};

struct TextRecord {
  uint32_t id;
  std::string bytes;
};

struct MemWordItem {
  Value value;
  int line;
};

// A command call by name, checked against the command's arguments once every
// name of the source is known.
struct CallCheck {
  const adv::CommandName* command;
  std::vector<adv::CommandArgument> arguments;
  std::vector<Operand> operands;
  int line;
};

// What a value written in the source is, as far as the source says.
enum class ValueClass { Number, Text, File, StringRegister, Label, Unknown };

class Assembler {
 public:
  Assembler(std::string_view sourceName, const AssembleOptions& options) : sourceName_(sourceName), options_(options) {}

  AssembleResult Run(std::string_view source);

 private:
  // Pass 1.
  void ParseLine(std::string_view line);
  bool Tokenize(std::string_view line, std::vector<Token>* tokens);
  bool DecodeString(std::string_view body, std::string* bytes);
  const Token& Peek(size_t ahead = 0) const;
  Token Next();
  bool Accept(const char* punct);
  bool Expect(const char* punct);
  bool AtEnd() const { return Peek().kind == TokenKind::End; }
  void Directive(const std::string& name);
  void Instruction(const std::string& mnemonic);
  void CommandCall(const std::string& name);
  void DefineLabel(const std::string& name, std::optional<uint32_t> number, std::optional<int64_t> offset);
  bool ParseValue(Value* value);
  bool FileValue(std::string name, Value* value);
  bool ParseOperand(Operand* operand);
  bool ParseRegisterToken(uint32_t* reg);
  void EmitWord(uint32_t word);
  void EmitOperand(const Operand& operand);
  void EmitValue(const Value& value);
  uint32_t AddText(uint32_t id, std::string bytes);

  // Between the passes: command calls against their arguments.
  void CheckCalls();
  void CheckArgument(const CallCheck& call, size_t index);
  ValueClass Classify(const Value& value, int depth = 0) const;
  std::string Nearest(const std::string& name, bool labelsOnly) const;

  // Pass 2.
  bool Resolve(const Value& value, int32_t* result, int depth = 0);
  uint32_t EncodeOperand(const Operand& operand);
  uint32_t PoolIndex(int32_t value);
  void BuildFiles(AssembleResult* result);

  void Error(const std::string& message) { ErrorAt(line_, message); }
  void ErrorAt(int line, const std::string& message) {
    errors_.emplace_back(line, sourceName_ + ":" + std::to_string(line) + ": " + message + "\n");
    ++errorCount_;
  }

  std::string sourceName_;
  AssembleOptions options_;
  // Errors with their lines: the checks between the passes find theirs after
  // the lines below them were read, and the report is in line order.
  std::vector<std::pair<int, std::string>> errors_;
  int errorCount_ = 0;
  int line_ = 0;
  std::vector<Token> tokens_;
  size_t cursor_ = 0;

  std::vector<CodeItem> code_;
  std::map<std::string, Label> labels_;
  std::set<uint32_t> labelNumbers_;
  uint32_t nextLabel_ = 1;
  std::map<std::string, Value> equates_;
  std::map<std::string, uint32_t> memNames_;
  std::vector<MemWordItem> memWords_;
  std::vector<int32_t> pool_;
  std::map<int32_t, uint32_t> poolIndex_;
  std::vector<TextRecord> texts_;
  std::vector<uint32_t> textOffsets_;
  uint32_t nextTextId_ = 0;
  std::optional<uint32_t> textCount_;
  std::set<std::string> fileNames_;
  std::map<std::string, uint32_t> fileRecords_;
  std::vector<CallCheck> calls_;
  std::vector<LineMapEntry> lineMap_;
  std::optional<Value> start_;
  int startLine_ = 0;
  uint32_t stamp_ = 0;
  bool scramble_ = false;
};

// ---- Pass 1: reading lines ----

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
        Error(std::string("unknown escape \\") + body[i]);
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
      Error(std::string("unexpected character '") + c + "'");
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
  if (!ParseNumberText(name.substr(1), &value) || value > 0xFFFF) return false;
  *reg = static_cast<uint32_t>(value);
  return true;
}

bool Assembler::ParseRegisterToken(uint32_t* reg) {
  Token token = Next();
  if (token.kind == TokenKind::Identifier && IsRegisterName(token.text, reg)) return true;
  Error("expected a register (r0 to r65535)");
  return false;
}

uint32_t Assembler::AddText(uint32_t id, std::string bytes) {
  texts_.push_back({id, std::move(bytes)});
  nextTextId_ = id + 1;
  return static_cast<uint32_t>(texts_.size() - 1);
}

// A File.dat name: stored upper case (the second byte of a double-byte
// character stays), 1 to 32 bytes.
bool Assembler::FileValue(std::string name, Value* value) {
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
  *value = {Value::File, 0, name};
  return true;
}

bool Assembler::ParseValue(Value* value) {
  Token token = Next();
  if (token.kind == TokenKind::Punct && token.text == "-") {
    Token number = Next();
    if (number.kind != TokenKind::Number) {
      Error("expected a number after '-'");
      return false;
    }
    *value = {Value::Number, -number.number, {}};
    return true;
  }
  if (token.kind == TokenKind::Number) {
    *value = {Value::Number, token.number, {}};
    return true;
  }
  if (token.kind == TokenKind::String) {
    *value = {Value::Text, AddText(nextTextId_, token.text), {}};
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
    *value = {Value::StringRegister, number.number, {}};
    return true;
  }
  if (token.text == "empty") {
    *value = {Value::Number, adv::EmptyTextValue, {}};
    return true;
  }
  if (token.text == "nofile") {
    *value = {Value::Number, adv::EmptyFileNameValue, {}};
    return true;
  }
  uint32_t reg = 0;
  if (IsRegisterName(token.text, &reg)) {
    Error("a register cannot stand here");
    return false;
  }
  *value = {Value::Symbol, 0, token.text};
  return true;
}

bool Assembler::ParseOperand(Operand* operand) {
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
      if (!ParseValue(&operand->value)) return false;
    } else {
      if (!ParseRegisterToken(&operand->reg)) return false;
      operand->offset = {Value::Number, 0, {}};
      if (Accept("+")) {
        if (operand->form == Operand::UserMemory || operand->form == Operand::SystemMemory) {
          Error("user[] and sys[] take a register only");
          return false;
        }
        if (!ParseValue(&operand->offset)) return false;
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
      return true;
    }
    if (token.text == "framebase") {
      ++cursor_;
      operand->form = Operand::FrameBase;
      return true;
    }
    if (token.text == "raw" && Peek(1).kind == TokenKind::Punct && Peek(1).text == "(") {
      cursor_ += 2;
      operand->form = Operand::Raw;
      return ParseValue(&operand->value) && Expect(")");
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
  if (!AtEnd() && errorCount_ == errorsBefore) Error("unexpected '" + Peek().text + "' at the end of the line");
}

void Assembler::Directive(const std::string& name) {
  if (name == ".start") {
    Value value;
    if (ParseValue(&value)) {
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
    if (symbol.kind != TokenKind::Identifier || !ParseValue(&value)) {
      Error(".equ takes a name and a value");
      return;
    }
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

// The core instruction of a mnemonic: its full name (op_mov, gosub, ret) or
// the name without "op_".
uint32_t CoreOpcodeByName(const std::string& mnemonic) {
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    if (adv::CommandGroupOf(entry.code) != adv::CoreGroup) break;
    std::string_view name = entry.name;
    if (name == mnemonic || (name.substr(0, 3) == "op_" && name.substr(3) == mnemonic))
      return adv::CommandIndexOf(entry.code);
  }
  return 0;
}

void Assembler::Instruction(const std::string& mnemonic) {
  uint32_t opcode = CoreOpcodeByName(mnemonic);
  if (opcode == 0) {
    Error("unknown instruction '" + mnemonic + "' (commands are called as name(arguments))");
    return;
  }
  EmitWord(adv::MakeCommandCode(adv::CoreGroup, opcode));
  adv::CoreShape shape = adv::CoreInstructionShape(opcode);
  for (uint32_t i = 0; i < shape.count; ++i) {
    if (i > 0 && !Expect(",")) return;
    uint32_t reg = 0;
    switch (shape.words[i]) {
      case adv::CoreWord::Operand: {
        Operand operand;
        if (!ParseOperand(&operand)) return;
        EmitOperand(operand);
        break;
      }
      case adv::CoreWord::RawRegister:
      case adv::CoreWord::RawResult:
        if (Peek().kind == TokenKind::Identifier && IsRegisterName(Peek().text, &reg)) {
          Next();
          EmitWord(reg);
          break;
        }
        [[fallthrough]];
      case adv::CoreWord::RawLabel: {
        Value value;
        if (!ParseValue(&value)) return;
        EmitValue(value);
        break;
      }
      case adv::CoreWord::RawCommand: {
        if (Peek().kind == TokenKind::Identifier) {
          uint32_t code = adv::CommandCodeByName(Peek().text);
          if (code != 0) {
            Next();
            EmitWord(code);
            break;
          }
        }
        Value value;
        if (!ParseValue(&value)) return;
        EmitValue(value);
        break;
      }
    }
  }
}

// The command-table entry of a name; null for a name that is none or a core
// instruction.
const adv::CommandName* FindCommand(std::string_view name) {
  for (const adv::CommandName& entry : adv::AllCommandNames())
    if (name == entry.name) return &entry;
  return nullptr;
}

// The number of single-byte edits that turn a into b.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean x, y?)" with up to three of the candidates nearest to name,
// or "" when none is near: a slip of a few letters, not a different word.
std::string DidYouMean(std::string_view name, const std::vector<std::string_view>& candidates) {
  const size_t limit = std::max<size_t>(2, name.size() / 3);
  std::vector<std::pair<size_t, std::string_view>> near;
  for (std::string_view candidate : candidates) {
    const size_t distance = EditDistance(name, candidate);
    if (distance <= limit) near.emplace_back(distance, candidate);
  }
  if (near.empty()) return "";
  std::sort(near.begin(), near.end());
  std::string text = " (did you mean ";
  for (size_t i = 0; i < near.size() && i < 3; ++i) {
    if (i > 0) text += ", ";
    text += near[i].second;
  }
  return text + "?)";
}

// How a call shows a command's arguments in messages: name(a, b:text).
std::string CallShape(const adv::CommandName& command) {
  return std::string(command.name) + "(" + command.arguments + ")";
}

void Assembler::CommandCall(const std::string& name) {
  const adv::CommandName* command = FindCommand(name);
  if (!command) {
    std::vector<std::string_view> names;
    for (const adv::CommandName& entry : adv::AllCommandNames())
      if (adv::CommandGroupOf(entry.code) != adv::CoreGroup) names.push_back(entry.name);
    Error("unknown command '" + name + "'" + DidYouMean(name, names));
    return;
  }
  if (adv::CommandGroupOf(command->code) == adv::CoreGroup) {
    Error("'" + name + "' is a core instruction, not a command");
    return;
  }
  CallCheck call{command, {}, {}, line_};
  if (!adv::ParseCommandArguments(command->arguments, &call.arguments)) {
    Error("the command table's arguments of '" + name + "' do not parse");
    return;
  }
  Expect("(");
  if (!Accept(")")) {
    do {
      Operand operand;
      if (!ParseOperand(&operand)) return;
      EmitWord(adv::MakeCommandCode(adv::CoreGroup, adv::Core_op_push));
      EmitOperand(operand);
      call.operands.push_back(operand);
    } while (Accept(","));
    if (!Expect(")")) return;
  }
  uint32_t result = 0;
  if (Accept("->") && !ParseRegisterToken(&result)) return;
  EmitWord(adv::MakeCommandCode(adv::CoreGroup, adv::Core_op_call));
  EmitWord(command->code);
  EmitWord(result);
  if (!options_.checkCalls) return;
  if (call.operands.size() != call.arguments.size()) {
    const size_t want = call.arguments.size();
    Error(CallShape(*command) + " takes " + std::to_string(want) + (want == 1 ? " argument, " : " arguments, ") +
          std::to_string(call.operands.size()) + " given");
    return;
  }
  calls_.push_back(std::move(call));
}

// ---- Between the passes: calls against the command table ----

ValueClass Assembler::Classify(const Value& value, int depth) const {
  switch (value.kind) {
    case Value::Number: return ValueClass::Number;
    case Value::Text: return ValueClass::Text;
    case Value::File: return ValueClass::File;
    case Value::StringRegister: return ValueClass::StringRegister;
    case Value::Symbol: break;
  }
  if (labels_.count(value.name)) return ValueClass::Label;
  if (memNames_.count(value.name)) return ValueClass::Number;
  auto equate = equates_.find(value.name);
  if (equate == equates_.end() || depth > 16) return ValueClass::Unknown;
  return Classify(equate->second, depth + 1);
}

std::string Assembler::Nearest(const std::string& name, bool labelsOnly) const {
  std::vector<std::string_view> names;
  for (const auto& [label, unused] : labels_) names.push_back(label);
  if (!labelsOnly) {
    for (const auto& [equate, unused] : equates_) names.push_back(equate);
    for (const auto& [mem, unused] : memNames_) names.push_back(mem);
  }
  return DidYouMean(name, names);
}

void Assembler::CheckArgument(const CallCheck& call, size_t index) {
  const adv::CommandArgument& argument = call.arguments[index];
  const Operand& operand = call.operands[index];
  // Registers and memory hold what the script put there when it runs.
  if (operand.form != Operand::Plain || argument.kind == adv::ArgumentKind::Any) return;
  const ValueClass found = Classify(operand.value);
  const std::string where = std::string(call.command->name) + " argument " + std::to_string(index + 1) + " (" +
                            std::string(argument.name) + ")";
  if (found == ValueClass::Unknown) {
    const bool label = argument.kind == adv::ArgumentKind::Label;
    ErrorAt(call.line, where + ": unknown " + (label ? "label" : "name") + " '" + operand.value.name + "'" +
                           Nearest(operand.value.name, label));
    return;
  }
  std::string wrong;
  switch (argument.kind) {
    case adv::ArgumentKind::Number:
      if (found == ValueClass::Text) wrong = "takes a number, not a text";
      if (found == ValueClass::File) wrong = "takes a number, not a file name";
      if (found == ValueClass::StringRegister) wrong = "takes a number, not a string register";
      break;
    case adv::ArgumentKind::Text:
      if (found == ValueClass::File) wrong = "takes a text (\"...\" or str(N)), not a file name";
      if (found == ValueClass::Label) wrong = "takes a text (\"...\" or str(N)), not a label";
      break;
    case adv::ArgumentKind::File:
      if (found == ValueClass::Text) wrong = "takes a file name: write file(\"...\") (or str(N)), not a text";
      if (found == ValueClass::Label) wrong = "takes a file name (file(\"...\") or str(N)), not a label";
      break;
    case adv::ArgumentKind::StringRegister:
      if (found == ValueClass::Text || found == ValueClass::File || found == ValueClass::Label)
        wrong = "takes a string register (str(N), or a register that holds one)";
      break;
    case adv::ArgumentKind::Label:
      if (found != ValueClass::Label && found != ValueClass::Number) wrong = "takes a label";
      break;
    case adv::ArgumentKind::Any:
      break;
  }
  if (!wrong.empty()) ErrorAt(call.line, where + " " + wrong);
}

void Assembler::CheckCalls() {
  for (const CallCheck& call : calls_)
    for (size_t i = 0; i < call.operands.size(); ++i) CheckArgument(call, i);
}

// ---- Pass 2: values and words ----

bool Assembler::Resolve(const Value& value, int32_t* result, int depth) {
  switch (value.kind) {
    case Value::Number:
      if (value.number < INT32_MIN || value.number > UINT32_MAX) {
        Error("number out of 32 bits");
        return false;
      }
      *result = static_cast<int32_t>(static_cast<uint32_t>(value.number));
      return true;
    case Value::Text:
      *result = static_cast<int32_t>(textOffsets_[value.number]);
      return true;
    case Value::File:
      *result = static_cast<int32_t>(fileRecords_.at(value.name));
      return true;
    case Value::StringRegister:
      *result = static_cast<int32_t>(adv::StringRef(static_cast<uint32_t>(value.number)));
      return true;
    case Value::Symbol:
      break;
  }
  if (auto label = labels_.find(value.name); label != labels_.end()) {
    *result = static_cast<int32_t>(label->second.number);
    return true;
  }
  if (auto mem = memNames_.find(value.name); mem != memNames_.end()) {
    *result = static_cast<int32_t>(mem->second);
    return true;
  }
  if (auto equate = equates_.find(value.name); equate != equates_.end()) {
    if (depth > 16) {
      Error("'" + value.name + "' refers to itself");
      return false;
    }
    return Resolve(equate->second, result, depth + 1);
  }
  Error("unknown name '" + value.name + "'" + Nearest(value.name, false));
  return false;
}

uint32_t Assembler::PoolIndex(int32_t value) {
  auto found = poolIndex_.find(value);
  if (found != poolIndex_.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(memWords_.size() + pool_.size());
  pool_.push_back(value);
  poolIndex_[value] = index;
  return index;
}

uint32_t Assembler::EncodeOperand(const Operand& operand) {
  int32_t value = 0;
  int32_t offset = 0;
  switch (operand.form) {
    case Operand::Plain: {
      if (!Resolve(operand.value, &value)) return 0;
      if (adv::ImmediateFits(value)) return static_cast<uint32_t>(value);
      uint32_t index = PoolIndex(value);
      if (index > 0xFFF) Error("more than 4096 Mem.dat words: a constant cannot be reached");
      return adv::MakeOperand(adv::OperandMemWord, index, ZeroRegister);
    }
    case Operand::Raw:
      return Resolve(operand.value, &value) ? static_cast<uint32_t>(value) : 0;
    case Operand::Register:
      return adv::MakeOperand(adv::OperandRegister, 0, operand.reg);
    case Operand::FrameBase:
      return adv::MakeOperand(adv::OperandFrameBase, 0, 0);
    case Operand::UserMemory:
      return adv::MakeOperand(adv::OperandUserMemory, 0, operand.reg);
    case Operand::SystemMemory:
      return adv::MakeOperand(adv::OperandSystemMemory, 0, operand.reg);
    case Operand::StackSlot:
    case Operand::Local:
      if (!Resolve(operand.value, &value)) return 0;
      if (value < 0 || value > 0xFFFF) Error("index outside 0 to 65535");
      return adv::MakeOperand(operand.form == Operand::StackSlot ? adv::OperandStackSlot : adv::OperandLocal, 0,
                              static_cast<uint32_t>(value));
    case Operand::TempMemory:
    case Operand::MemWord:
    case Operand::MemIndirect: {
      if (!Resolve(operand.offset, &offset)) return 0;
      if (offset < 0 || offset > 0xFFF) Error("offset outside 0 to 4095");
      OperandKind kind = operand.form == Operand::TempMemory ? adv::OperandTempMemory
                         : operand.form == Operand::MemWord  ? adv::OperandMemWord
                                                             : adv::OperandMemIndirect;
      return adv::MakeOperand(kind, static_cast<uint32_t>(offset), operand.reg);
    }
  }
  return 0;
}

void AppendLe32(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> TableHeader(uint32_t count) {
  std::vector<uint8_t> header(adv::TableHeaderSize, 0);
  for (int i = 0; i < 4; ++i) header[adv::TableCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
  return header;
}

void Assembler::BuildFiles(AssembleResult* result) {
  GameFiles& files = result->files;
  // File.dat: sorted by unsigned bytes (std::string compares char as signed
  // only through char_traits::lt, which compares as unsigned char). Record 0
  // is always all zeros, which sorts first: a saved layer's name reference 0
  // means "no image", so no data file may have that number.
  uint32_t record = 1;
  for (const std::string& name : fileNames_) fileRecords_[name] = record++;
  files.tables[adv::TableFileList] = TableHeader(record);
  files.tables[adv::TableFileList].resize(adv::TableHeaderSize + adv::FileRecordSize, 0);
  for (const std::string& name : fileNames_) {
    std::vector<uint8_t>& table = files.tables[adv::TableFileList];
    size_t at = table.size();
    table.resize(at + adv::FileRecordSize, 0);
    std::memcpy(table.data() + at, name.data(), name.size());
  }

  // Text.dat: records in source order.
  uint32_t maxId = 0;
  for (const TextRecord& text : texts_) maxId = std::max(maxId, text.id + 1);
  std::vector<uint8_t>& textList = files.tables[adv::TableTextList];
  textList = TableHeader(textCount_.value_or(maxId));
  for (const TextRecord& text : texts_) {
    textOffsets_.push_back(static_cast<uint32_t>(textList.size()));
    AppendLe32(&textList, text.id);
    textList.insert(textList.end(), text.bytes.begin(), text.bytes.end());
    textList.push_back(0);
  }

  // The code.
  std::vector<uint32_t> words;
  for (const CodeItem& item : code_) {
    line_ = item.line;
    int32_t value = 0;
    switch (item.kind) {
      case CodeItem::Word:
        words.push_back(item.word);
        break;
      case CodeItem::OperandWord:
        words.push_back(EncodeOperand(item.operand));
        break;
      case CodeItem::RawValue:
        words.push_back(Resolve(item.value, &value) ? static_cast<uint32_t>(value) : 0);
        break;
    }
  }

  // Labels (Point.dat, entry n at size - 4n).
  uint32_t labelCount = labelNumbers_.empty() ? 0 : *labelNumbers_.rbegin();
  std::vector<uint32_t> labelOffsets(labelCount + 1, 0);
  for (const auto& [name, label] : labels_) {
    if (label.offset)
      labelOffsets[label.number] = static_cast<uint32_t>(*label.offset);
    else
      labelOffsets[label.number] = *label.position * 4;
  }
  std::vector<uint8_t>& pointList = files.tables[adv::TablePointList];
  pointList = TableHeader(labelCount);
  for (uint32_t n = labelCount; n >= 1; --n) AppendLe32(&pointList, labelOffsets[n]);

  // Mem.dat: the script's words, then the constants.
  std::vector<uint8_t>& memList = files.tables[adv::TableMemList];
  std::vector<int32_t> memValues;
  for (const MemWordItem& item : memWords_) {
    line_ = item.line;
    int32_t value = 0;
    Resolve(item.value, &value);
    memValues.push_back(value);
  }
  memValues.insert(memValues.end(), pool_.begin(), pool_.end());
  memList = TableHeader(static_cast<uint32_t>(memValues.size()));
  for (int32_t value : memValues) AppendLe32(&memList, static_cast<uint32_t>(value));

  // Script.src.
  uint32_t startOffset = adv::LabelBase;
  if (start_) {
    line_ = startLine_;
    int32_t value = 0;
    if (start_->kind == Value::Symbol && labels_.count(start_->name)) {
      startOffset = adv::LabelBase + labelOffsets[labels_[start_->name].number];
    } else if (Resolve(*start_, &value)) {
      startOffset = adv::LabelBase + static_cast<uint32_t>(value);
    }
  }
  std::vector<uint8_t>& script = files.script;
  script.assign(adv::ScriptMagic, adv::ScriptMagic + 4);
  AppendLe32(&script, options_.buildStamp.value_or(stamp_));
  AppendLe32(&script, startOffset);
  for (uint32_t word : words) AppendLe32(&script, word);

  if (options_.scramble || scramble_) {
    for (std::vector<uint8_t>& table : files.tables) {
      table[0] = adv::ScrambleMarker;
      adv::ScrambleBuffer(table.data() + adv::TableHeaderSize, table.size() - adv::TableHeaderSize);
    }
  }
}

AssembleResult Assembler::Run(std::string_view source) {
  size_t begin = 0;
  while (begin <= source.size()) {
    size_t end = source.find('\n', begin);
    if (end == std::string_view::npos) end = source.size();
    ++line_;
    std::string_view line = source.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t wordsBefore = code_.size();
    ParseLine(line);
    if (code_.size() > wordsBefore)
      lineMap_.push_back({static_cast<uint32_t>(adv::LabelBase + 4 * wordsBefore),
                          static_cast<uint32_t>(adv::LabelBase + 4 * code_.size()), line_});
    begin = end + 1;
  }
  CheckCalls();
  AssembleResult result;
  if (errorCount_ == 0) BuildFiles(&result);
  result.ok = errorCount_ == 0;
  std::stable_sort(errors_.begin(), errors_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [line, error] : errors_) result.errors += error;
  if (result.ok)
    result.lineMap = std::move(lineMap_);
  else
    result.files = {};
  return result;
}

}  // namespace

AssembleResult Assemble(std::string_view source, const AssembleOptions& options, std::string_view sourceName) {
  Assembler assembler(sourceName, options);
  return assembler.Run(source);
}

}  // namespace scriptasm
