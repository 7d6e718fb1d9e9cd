// The script thread and its commands (see script_thread.h).
//
//   0x150000 create_thread (label)       created, enabled, entry = the label
//   0x150001 exit_thread                 clears the five words
//   0x150002 enable_thread (value)       -> the previous enabled flag
//   0x150003 get_thread                  -> the thread's label number
//   0x150004 get_script_thread_id        -> ScriptContextId
#include "script/script_thread.h"

#include <cstring>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"

namespace adv {
namespace {

int32_t CmdCreateThread(ScriptContext* ctx) {
  int32_t label = PopInt(ctx);
  ScriptThread& thread = ctx->scriptThread;
  thread.created = 1;
  thread.enabled = 1;
  thread.entryOffset = static_cast<int32_t>(AdvLabelOffset(ctx->tables, static_cast<uint32_t>(label)));
  thread.labelNumber = label;
  AdvLog(LogKeyCommand, "create_thread %d", label);
  return 1;
}

int32_t CmdExitThread(ScriptContext* ctx) {
  std::memset(&ctx->scriptThread, 0, sizeof(ctx->scriptThread));
  AdvLog(LogKeyCommand, "exit_thread");
  return 1;
}

int32_t CmdEnableThread(ScriptContext* ctx) {
  int32_t value = PopInt(ctx);
  AdvSetResult(ctx, ctx->scriptThread.enabled);
  ctx->scriptThread.enabled = value;
  AdvLog(LogKeyCommand, "enable_thread %d", value);
  return 1;
}

int32_t CmdGetThread(ScriptContext* ctx) {
  int32_t label = ctx->scriptThread.labelNumber;
  AdvSetResult(ctx, label);
  AdvLog(LogKeyCommand, "[%d] get_thread", label);
  return 1;
}

int32_t CmdGetScriptThreadId(ScriptContext* ctx) {
  int32_t id = AdvScriptContextIdGet();
  AdvSetResult(ctx, id);
  AdvLog(LogKeyCommand, "[%d] get_script_thread_id", id);
  return 1;
}

}  // namespace

int32_t AdvScriptThreadEnter(ScriptContext* ctx) {
  ScriptThread& thread = ctx->scriptThread;
  if (!thread.created || !thread.enabled) return 0;
  if (thread.activeDepth == 0) {
    // Without its return entry the thread's ret would find the main script's
    // entry (or none, and restart the script): it waits for the next frame.
    if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnThread)) return 0;
    AdvCodeJump(ctx, static_cast<uint32_t>(thread.entryOffset));
    thread.activeDepth = 1;
  }
  return 1;
}

int32_t AdvIsThreadCall() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || !ctx->returnList) return 0;
  for (const TevListNode* node = ctx->returnList->next; node; node = node->next) {
    if (node->id != ListReturn && node->id != ListThreadReturn) continue;
    if (reinterpret_cast<const DataEntry*>(node->data)->kind == ReturnThread) return 1;
  }
  return 0;
}

void AdvScriptThreadCommandsBind() {
  AdvCommandBind(Command::create_thread, CmdCreateThread);
  AdvCommandBind(Command::exit_thread, CmdExitThread);
  AdvCommandBind(Command::enable_thread, CmdEnableThread);
  AdvCommandBind(Command::get_thread, CmdGetThread);
  AdvCommandBind(Command::get_script_thread_id, CmdGetScriptThreadId);
}

}  // namespace adv
