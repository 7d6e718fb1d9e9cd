// CommandGroupTable: the handlers of the script commands, found by a
// CommandCode's group (upper 16 bits) and index (lower 16 bits). Its shape
// comes from command_names.inc: one array per group, as long as the group's
// highest index + 1; groups 0 and 1 have none (op_call never reaches the core
// instructions). The handlers of every built command group are bound during
// static initialisation (AdvCommandGroupTableInit); the entries of the other
// commands stay empty, and op_call on them reports an internal error.
//
// Tests may bind their own handlers and restore the table afterwards with
// AdvCommandGroupTableInit; look-ups come from the interpreter's thread.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// A script command: takes its arguments from the value stack, writes its
// result with AdvSetResult, returns 1 when done and 0 on error.
using CommandHandler = int32_t (*)(ScriptContext* ctx);

// The handler of a command code; null for a group above 0x17, an empty group,
// an index beyond its group's array and an empty index.
CommandHandler AdvCommandHandlerFind(uint32_t code);
// Binds (or, with null, unbinds) the handler of a command listed in
// command_names.inc outside group 0x01; false for any other code.
bool AdvCommandBind(uint32_t code, CommandHandler handler);
// Empties the table and binds the handlers of every built command group.
void AdvCommandGroupTableInit();

}  // namespace adv
