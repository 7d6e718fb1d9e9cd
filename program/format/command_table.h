// The table of command codes and names (command_names.inc) as data: looking a
// command up by name or by code. Used by the assembler and disassembler and by
// the program's own log lines. Read-only after static initialisation; any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace adv {

struct CommandName {
  uint32_t code;
  const char* name;
};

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
