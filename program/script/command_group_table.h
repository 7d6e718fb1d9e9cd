// CommandGroupTable: the handlers of the script commands, found by a
// CommandCode's group (upper 16 bits) and index (lower 16 bits). Its shape
// comes from command_names.inc: one array per group, as long as the group's
// highest index + 1; groups 0 and 1 have none (op_call never reaches the core
// instructions). AdvCommandGroupTableInit (run during static initialisation)
// binds every listed command to one handler that logs "<name>: not available
// yet" once per command and returns 1, then lets each built command group
// bind its own handlers over it. A group that stands above the interpreter
// (the save and load commands, which save every other group's state) is not
// named here: it adds its binder with AdvCommandGroupAdd. Indexes that name
// no command stay empty, and op_call on them reports an internal error.
//
// Tests may bind their own handlers and restore the table afterwards with
// AdvCommandGroupTableInit; look-ups come from the interpreter's thread.
#pragma once

#include <cstdint>

#include "format/command_codes.h"
#include "script/script_context.h"

namespace adv {

// A script command: takes its arguments from the value stack, writes its
// result with AdvSetResult, returns 1 when done and 0 on error.
using CommandHandler = int32_t (*)(ScriptContext* ctx);

// The handler of a command code; null for a group above 0x17, an empty group,
// an index beyond its group's array and an index that names no command.
CommandHandler AdvCommandHandlerFind(uint32_t code);
// Binds the handler of a command outside group 0x01; false for any other
// code, and false (logged) when the command has a handler already: each
// command has one handler. A null handler unbinds: the command is not
// available again.
bool AdvCommandBind(Command command, CommandHandler handler);
// Binds every listed command to the not-available handler (which logs again
// after this), then the handlers of every built command group, the added
// groups last.
void AdvCommandGroupTableInit();

// A command group's binder: binds the group's handlers with AdvCommandBind.
using CommandGroupBinder = void (*)();
// Adds the binder of a group this table cannot name, during static
// initialisation: it binds at once when the table is bound already, and at
// every AdvCommandGroupTableInit after the listed groups.
void AdvCommandGroupAdd(CommandGroupBinder bind);

}  // namespace adv
