// What the button command files of group 0x08 share (button_commands.cpp
// makes buttons and handles groups, button_entry_commands.cpp holds the
// commands on one button): a group and a button as a command pops them, the
// range checks with the error lines of each kind of command, and the run
// queue entry of a button.
//
// Interpreter thread under RenderLock.
#pragma once

#include <cstdint>

#include "interface/button_group.h"
#include "script/script_context.h"

namespace adv {

// A group and a button of it, as a command names them.
struct GroupButton {
  int32_t g;
  int32_t b;
};

inline bool GroupOk(int32_t g) { return g >= 0 && g < ButtonGroupTotal; }
inline bool ButtonOk(int32_t b) { return b >= 0 && b < ButtonEntryTotal; }

inline ButtonGroup& GroupOf(ScriptContext* ctx, int32_t g) { return ctx->buttonSystem.groups[g]; }
inline ButtonEntry& EntryOf(ScriptContext* ctx, GroupButton at) {
  return ctx->buttonSystem.groups[at.g].entries[at.b];
}
inline LayerObject* ObjectOf(ScriptContext* ctx, GroupButton at) { return AdvButtonEntryObject(EntryOf(ctx, at)); }
inline SpriteRecord* SpriteOf(ScriptContext* ctx, GroupButton at) { return AdvButtonEntrySprite(EntryOf(ctx, at)); }

// The checks of the commands flagged as errors: "btn group over error" or
// "btn count over error" (window 0).
bool CheckOrError(GroupButton at);
// The checks of the other commands: their own line followed by " over ID"
// (group) or " over NO" (button).
bool CheckOrLine(GroupButton at, const char* line);
// CheckOrLine for the commands whose line is their name with the group and
// the button.
bool CheckOrNamedLine(GroupButton at, const char* name);
// The group check of the commands that name a group alone: their error line
// (format with the group) when it is out of range, else their command line.
bool CheckGroupOrLog(int32_t g, const char* errorFormat, const char* commandFormat);
// The same for the commands that name one button, both checked at once
// (formats with the group and the button).
bool CheckButtonOrLog(GroupButton at, const char* errorFormat, const char* commandFormat);
// The group check of the getters of a group: their error line and the
// result -1 when it is out of range.
bool CheckGroupOrResult(ScriptContext* ctx, int32_t g, const char* errorFormat);
// Pops the group, then the button.
GroupButton PopGroupButton(ScriptContext* ctx);
// Queues the run operation {code, g, b, value}.
void QueueButtonOp(uint32_t code, GroupButton at, uint32_t value);

}  // namespace adv
