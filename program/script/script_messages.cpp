// Script messages and their commands (see script_messages.h).
//
//   0x170000 create_message (label)      clears the slots; handler = the label
//   0x170001 get_message                 -> lowest pending slot (cleared), -1 none
//   0x170002 get_message_param (slot)    -> the slot's parameter; 0 outside 0-7
#include "script/script_messages.h"

#include <cstring>

#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_loop.h"

namespace adv {
namespace {

enum SlotWord { SlotPending = 0, SlotParameter = 1 };

bool SlotValid(int32_t slot) { return slot >= 0 && slot < MessageSlotCount; }

int32_t CmdCreateMessage(ScriptContext* ctx) {
  int32_t label = PopInt(ctx);
  ctx->messagePosted = 0;
  std::memset(ctx->messageSlots, 0, sizeof(ctx->messageSlots));
  ctx->messageHandlerLabel = static_cast<int32_t>(AdvLabelOffset(ctx->tables, static_cast<uint32_t>(label)));
  AdvLog(LogKeyCommand, "create_message  %d", label);
  return 1;
}

int32_t CmdGetMessage(ScriptContext* ctx) {
  for (int32_t slot = 0; slot < MessageSlotCount; ++slot) {
    if (!ctx->messageSlots[slot][SlotPending]) continue;
    ctx->messageSlots[slot][SlotPending] = 0;
    AdvSetResult(ctx, slot);
    AdvLog(LogKeyCommand, "get_message  0x%04X", slot);
    return 1;
  }
  AdvSetResult(ctx, -1);
  return 1;
}

int32_t CmdGetMessageParam(ScriptContext* ctx) {
  int32_t slot = PopInt(ctx);
  int32_t parameter = 0;
  if (SlotValid(slot))
    parameter = ctx->messageSlots[slot][SlotParameter];
  else
    AdvLog(LogKeyError, "get_message_param : slot %d is outside 0-7", slot);
  AdvSetResult(ctx, parameter);
  AdvLog(LogKeyCommand, "get_message_param  0x%08X", static_cast<uint32_t>(parameter));
  return 1;
}

}  // namespace

void AdvMessagePost(int32_t slot, int32_t parameter) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return;
  if (!SlotValid(slot)) {
    AdvLog(LogKeyError, "message post : slot %d is outside 0-7", slot);
    return;
  }
  ctx->messageSlots[slot][SlotPending] = 1;
  ctx->messageSlots[slot][SlotParameter] = parameter;
  ctx->messagePosted = 1;
}

int32_t AdvMessageDispatch(ScriptContext* ctx) {
  if (!ctx->messageHandlerLabel || !ctx->messagePosted) return 0;
  // While the work thread owns the script its PC and return list are its
  // own: the message waits until the script is handed back.
  if (AdvScriptWorkThreadBusy(ctx)) return 0;
  // Without its return entry the handler's ret would return elsewhere: the
  // message stays posted for the next frame.
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnHandler)) return 0;
  AdvCodeJump(ctx, static_cast<uint32_t>(ctx->messageHandlerLabel));
  ctx->messagePosted = 0;
  AdvScriptRun(ctx);
  return 1;
}

void AdvScriptMessageCommandsBind() {
  AdvCommandBind(Command::create_message, CmdCreateMessage);
  AdvCommandBind(Command::get_message, CmdGetMessage);
  AdvCommandBind(Command::get_message_param, CmdGetMessageParam);
}

}  // namespace adv
