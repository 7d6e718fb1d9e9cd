// The assembler's instructions and command calls: core instructions by
// mnemonic, commands called by name (with the nearest names for an unknown
// one), and, between the passes, each call's arguments against the command
// table once every name of the source is known (see assembler_passes.h).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "argument_ranges.h"
#include "assembler_passes.h"
#include "format/command_table.h"
#include "sys/text_codec.h"

namespace scriptasm::assembly {

namespace {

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

// The operands of a core instruction, in their order, as messages name
// them: {"label", "value"} for jz.
std::vector<std::string> OperandNames(uint32_t opcode) {
  const adv::CoreShape shape = adv::CoreInstructionShape(opcode);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < shape.count; ++i) {
    switch (shape.words[i]) {
      case adv::CoreWord::Operand:
        if (opcode == adv::Core_op_jmp || opcode == adv::Core_gosub)
          names.push_back("label");
        else if (opcode == adv::Core_op_enter || opcode == adv::Core_op_leave)
          names.push_back("count");
        else if (opcode == adv::Core_op_push || i == 1)
          names.push_back("value");
        else
          names.push_back("destination");
        break;
      case adv::CoreWord::RawLabel: names.push_back("label"); break;
      case adv::CoreWord::RawRegister:
      case adv::CoreWord::RawResult: names.push_back("register"); break;
      case adv::CoreWord::RawCommand: names.push_back("command"); break;
    }
  }
  return names;
}

// "jz label, value".
std::string InstructionForm(const std::string& mnemonic, const std::vector<std::string>& operands) {
  std::string form = mnemonic;
  for (size_t i = 0; i < operands.size(); ++i) form += (i == 0 ? " " : ", ") + operands[i];
  return form;
}

}  // namespace

void Assembler::Instruction(const std::string& mnemonic) {
  uint32_t opcode = CoreOpcodeByName(mnemonic);
  if (opcode == 0) {
    Error("unknown instruction '" + mnemonic + "' (commands are called as name(arguments))");
    return;
  }
  EmitWord(adv::MakeCommandCode(adv::CoreGroup, opcode));
  adv::CoreShape shape = adv::CoreInstructionShape(opcode);
  const std::vector<std::string> operands = OperandNames(opcode);
  const std::string form = InstructionForm(mnemonic, operands);
  for (uint32_t i = 0; i < shape.count; ++i) {
    if (i > 0 && !Accept(",")) {
      Error("expected ',': " + form + " takes " + std::to_string(shape.count) + " operands");
      return;
    }
    if (AtEnd()) {
      Error(form + " takes " + std::to_string(shape.count) + (shape.count == 1 ? " operand, " : " operands, ") +
            std::to_string(i) + " given");
      return;
    }
    // A register where it cannot stand (operands in the wrong order): the
    // message gives the instruction's operands in their order.
    const std::string place = form + ": operand " + std::to_string(i + 1) + " is the " + operands[i];
    uint32_t reg = 0;
    switch (shape.words[i]) {
      case adv::CoreWord::Operand: {
        Operand operand;
        if (!ParseOperand(&operand, CoreOperandWritten(opcode, i))) return;
        EmitOperand(operand);
        break;
      }
      case adv::CoreWord::RawRegister:
      case adv::CoreWord::RawResult:
        if (Peek().kind == TokenKind::Identifier && IsRegisterName(Peek().text, &reg)) {
          Next();
          if (!CheckRegister(reg, true)) return;
          EmitWord(reg);
          break;
        }
        [[fallthrough]];
      case adv::CoreWord::RawLabel: {
        Value value;
        if (!ParseValue(&value, place)) return;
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
        if (!ParseValue(&value, place)) return;
        EmitValue(value);
        break;
      }
    }
  }
  // More operands than the instruction takes: the count of them, as a
  // missing one is reported.
  if (AtEnd() || (shape.count > 0 && !(Peek().kind == TokenKind::Punct && Peek().text == ","))) return;
  if (shape.count == 0) {
    Error(mnemonic + " takes no operands");
    return;
  }
  size_t given = shape.count;
  int depth = 0;
  for (size_t i = cursor_; i < tokens_.size(); ++i) {
    if (tokens_[i].kind != TokenKind::Punct) continue;
    const std::string& punct = tokens_[i].text;
    if (punct == "(" || punct == "[") ++depth;
    if (punct == ")" || punct == "]") --depth;
    if (punct == "," && depth == 0) ++given;
  }
  Error(form + " takes " + std::to_string(shape.count) + (shape.count == 1 ? " operand, " : " operands, ") +
        std::to_string(given) + " given");
}

namespace {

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

}  // namespace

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
  if (Accept("->") && !ParseRegisterToken(&result, true)) return;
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
    reportedUnknown_.insert({call.line, operand.value.name});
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
  if (!wrong.empty()) {
    // The call's arguments in their order: arguments given in another order
    // show as one of the wrong kind.
    ErrorAt(call.line, where + " " + wrong + " (" + CallShape(*call.command) + ")");
    return;
  }
  if (argument.kind == adv::ArgumentKind::File) CheckFileExtension(call, index);
  // A constant the game would refuse for this argument.
  const ArgumentRange* range = ArgumentRangeOf(call.command->name, argument.name);
  const std::optional<int64_t> constant = ConstantOf(operand.value);
  if (!range || !constant) return;
  const auto value = static_cast<int32_t>(static_cast<uint32_t>(*constant));
  if (!range->Takes(value))
    ErrorAt(call.line, where + " is " + std::to_string(value) + ": " + range->Describe());
}

namespace {

// The extensions the game adds to a picture, sound, movie or animation name
// itself.
bool HasGameExtension(std::string_view name) {
  static const char* const Extensions[] = {".OGG", ".WAV", ".MIX", ".PNG", ".JPG", ".JPEG", ".BMP",
                                           ".TGA", ".PGD", ".MPG", ".WMV", ".ANI"};
  for (const char* extension : Extensions) {
    const std::string_view tail(extension);
    if (name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail) return true;
  }
  return false;
}

// Commands that take a file name as it is: data files, INI files, programs,
// fonts, and the movie of movie_play, whose extension the game cuts off.
bool TakesWholeFileName(std::string_view command) {
  static const char* const Commands[] = {"movie_play",
                                         "open_file",
                                         "app_exec",
                                         "load_font",
                                         "load_font_ex",
                                         "tips_csv_read",
                                         "entry_access",
                                         "update_access",
                                         "reset_access",
                                         "get_private_profile_string",
                                         "get_private_profile_int",
                                         "write_private_profile_string",
                                         "write_private_profile_int",
                                         "stristr",
                                         "strcatf",
                                         "strgetcf",
                                         "strcpyf",
                                         "strreplace",
                                         "strlenf"};
  for (const char* name : Commands)
    if (command == name) return true;
  return false;
}

}  // namespace

// A picture, sound or movie named with its extension: the game adds its own
// extensions to the name, so it would look for "BGM01.OGG.ogg" and find
// nothing. A warning: a file of that name may be meant after all.
void Assembler::CheckFileExtension(const CallCheck& call, size_t index) {
  const Value& value = Underlying(call.operands[index].value);
  if (value.kind != Value::File || !HasGameExtension(value.name) || TakesWholeFileName(call.command->name)) return;
  const std::string& written = value.written;
  const size_t dot = written.rfind('.');
  std::string extension = written.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WarnAt(call.line, std::string(call.command->name) + " argument " + std::to_string(index + 1) + " (" +
                        std::string(call.arguments[index].name) + "): file(\"" + written +
                        "\") names its extension, which the game adds itself: it would look for names such as \"" +
                        sys::toUtf8(value.name) + extension + "\". Write file(\"" + written.substr(0, dot) +
                        "\")");
}

void Assembler::CheckCalls() {
  for (const CallCheck& call : calls_)
    for (size_t i = 0; i < call.operands.size(); ++i) CheckArgument(call, i);
}

const Value& Assembler::Underlying(const Value& value, int depth) const {
  if (value.kind != Value::Symbol || depth > 16) return value;
  auto equate = equates_.find(value.name);
  return equate == equates_.end() ? value : Underlying(equate->second, depth + 1);
}

std::optional<int64_t> Assembler::ConstantOf(const Value& value, int depth) const {
  const Value& underlying = Underlying(value, depth);
  if (underlying.kind == Value::Number) return underlying.number;
  if (underlying.kind != Value::Symbol || labels_.count(underlying.name)) return std::nullopt;
  if (auto mem = memNames_.find(underlying.name); mem != memNames_.end()) return mem->second;
  return std::nullopt;
}

// Every name the code, the Mem.dat words and .start use must be known; the
// calls' arguments were checked with their calls.
void Assembler::CheckName(const Value& value, int line) {
  // A .equ name stands for its value (a name that refers to itself is
  // reported where pass 2 resolves it).
  const Value& underlying = Underlying(value);
  if (underlying.kind != Value::Symbol || labels_.count(underlying.name) || memNames_.count(underlying.name) ||
      equates_.count(underlying.name) || !reportedUnknown_.insert({line, underlying.name}).second)
    return;
  ErrorAt(line, "unknown name '" + underlying.name + "'" + Nearest(underlying.name, false));
}

void Assembler::CheckNames() {
  for (const CodeItem& item : code_) {
    if (item.kind == CodeItem::RawValue) CheckName(item.value, item.line);
    if (item.kind != CodeItem::OperandWord) continue;
    CheckName(item.operand.value, item.line);
    CheckName(item.operand.offset, item.line);
  }
  for (const MemWordItem& item : memWords_) CheckName(item.value, item.line);
  if (start_) CheckName(*start_, startLine_);
}

}  // namespace scriptasm::assembly
