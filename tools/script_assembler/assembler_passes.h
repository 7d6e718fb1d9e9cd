// The script assembler's records and its two-pass Assembler, shared by its
// files: assembler.cpp (pass 1, reading lines, and the run of the passes),
// assembler_calls.cpp (instructions and commands called by name, and the
// checks of those calls between the passes) and assembler_output.cpp (pass
// 2, values and words, and building the five files).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/command_table.h"
#include "script_assembler.h"

namespace scriptasm::assembly {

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
  std::string written;  // File: the name as this use writes it (UTF-8), for messages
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
  int line;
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
  std::string_view SkipByteOrderMark(std::string_view source);
  bool CheckUtf8(std::string_view source, std::set<int>* codePageLines);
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
  // registerMessage: what goes there, said when a register stands where a
  // value belongs.
  bool ParseValue(Value* value, const std::string& registerMessage = "a value goes here");
  bool FileValue(std::string name, Value* value);
  // written: the instruction writes the operand (r254 cannot stand there).
  bool ParseOperand(Operand* operand, bool written = false);
  bool ParseRegisterToken(uint32_t* reg, bool written = false);
  bool CheckRegister(uint32_t reg, bool written);
  void EmitWord(uint32_t word);
  void EmitOperand(const Operand& operand);
  void EmitValue(const Value& value);
  uint32_t AddText(uint32_t id, std::string bytes);

  // Between the passes: command calls against their arguments, and every
  // name the code uses (so that unknown names come in the same run as the
  // errors of pass 1).
  void CheckCalls();
  void CheckArgument(const CallCheck& call, size_t index);
  void CheckFileExtension(const CallCheck& call, size_t index);
  void CheckNames();
  void CheckName(const Value& value, int line);
  ValueClass Classify(const Value& value, int depth = 0) const;
  // The value a constant stands for (a number, or a name of one), following
  // .equ names; none for a label, a text, a file name or an unknown name.
  std::optional<int64_t> ConstantOf(const Value& value, int depth = 0) const;
  // The value behind .equ names.
  const Value& Underlying(const Value& value, int depth = 0) const;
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
  void WarnAt(int line, const std::string& message) {
    warnings_.emplace_back(line, sourceName_ + ":" + std::to_string(line) + ": warning: " + message + "\n");
  }

  std::string sourceName_;
  AssembleOptions options_;
  // Errors with their lines: the checks between the passes find theirs after
  // the lines below them were read, and the report is in line order.
  std::vector<std::pair<int, std::string>> errors_;
  std::vector<std::pair<int, std::string>> warnings_;
  int errorCount_ = 0;
  // The unknown names a call's check reported (line, name): the check of
  // every name leaves them out.
  std::set<std::pair<int, std::string>> reportedUnknown_;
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
  // Each stored file name's first line, for messages.
  std::map<std::string, int> fileLines_;
  std::map<std::string, uint32_t> fileRecords_;
  std::vector<CallCheck> calls_;
  std::vector<LineMapEntry> lineMap_;
  std::optional<Value> start_;
  int startLine_ = 0;
  uint32_t stamp_ = 0;
  bool scramble_ = false;
};

// Whether name is written as a register, "r" and a number; which one (it
// may be beyond the game's registers, which its use reports).
bool IsRegisterName(const std::string& name, uint32_t* reg);

}  // namespace scriptasm::assembly
