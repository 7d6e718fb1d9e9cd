// The table of command codes, names and arguments (command_names.inc) as
// data: looking a command up by name or by code. Used by the assembler and
// disassembler and by the program's own log lines. Read-only after static
// initialisation; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace adv {

struct CommandName {
  uint32_t code;
  const char* name;
  // The arguments in push order, "name, name:kind, ..." (see
  // command_names.inc); empty for a command without arguments and for the
  // core instructions.
  const char* arguments;
};

// What a command reads an argument as (see command_names.inc).
enum class ArgumentKind : uint8_t { Number, Text, File, StringRegister, Label, Any };

struct CommandArgument {
  std::string_view name;
  ArgumentKind kind = ArgumentKind::Number;
};

// The arguments of a command in push order; false (arguments left as far as
// read) for a list that does not parse, or names a kind there is none of.
bool ParseCommandArguments(std::string_view list, std::vector<CommandArgument>* arguments);

// Every command, core instructions first, in ascending code order.
std::span<const CommandName> AllCommandNames();
// The code of the command with that name; 0 when there is none.
uint32_t CommandCodeByName(std::string_view name);
// The name of the command with that code; null when there is none.
const char* CommandNameByCode(uint32_t code);
// The number of entries a group's handler array needs (highest index + 1);
// 0 for a group without commands or beyond the last group.
uint32_t CommandGroupSize(uint32_t group);

}  // namespace adv
