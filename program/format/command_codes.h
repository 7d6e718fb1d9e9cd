// The script commands by name: one compile-time constant per entry of
// command_names.inc (Command::sp_set is 0x030002), so that code binds and
// compares commands by their names instead of by raw codes. Core
// instructions are listed too (Command::op_call); the names are the script
// language's own.
#pragma once

#include <cstdint>

namespace adv {

enum class Command : uint32_t {
#define ADV_COMMAND(code, name, arguments) name = (code),
#include "format/command_names.inc"
};

// The CommandCode of a command (group << 16 | index).
constexpr uint32_t CommandCodeOf(Command command) { return static_cast<uint32_t>(command); }

}  // namespace adv
