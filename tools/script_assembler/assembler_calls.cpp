// The assembler's instructions and command calls: core instructions by
// mnemonic, commands called by name (with the nearest names for an unknown
// one), and, between the passes, each call's arguments against the command
// table once every name of the source is known (see assembler_passes.h).
#include <algorithm>

#include "assembler_passes.h"
#include "format/command_table.h"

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

}  // namespace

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

}  // namespace scriptasm::assembly
