// What the targets that step core instructions themselves share: whether an
// instruction resets the script. A reset clears every block of the context,
// which costs as much as hundreds of instructions, and what runs after it
// repeats what ran before, so the targets bound how many they run. And the
// commands that would wait without bound on arbitrary code.
// Game-program targets only.
#pragma once

#include <cstdint>

#include "format/script_format.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_runtime.h"

namespace fuzz {

// A script reset gives way to the start again after this many.
inline constexpr int MaxScriptResets = 2;

// Whether the core instruction word resets the script: op_reset, or a ret
// with nowhere to return to. Only core instructions may have run, so the
// return list holds return entries alone.
inline bool ResetsScript(const adv::ScriptContext* ctx, uint32_t word) {
  const uint32_t opcode = adv::CommandIndexOf(word);
  return opcode == adv::Core_op_reset || (opcode == adv::Core_ret && !ctx->returnList->next);
}

// scene_skip runs the interpreter loop inside the command until the code
// yields, which arbitrary code need not do (a game with such a script hangs,
// as it should): bound in its place, the command does the rest of its work
// and the loop inside it returns at once, as it does while a frame hook is
// set. sleep takes its time from the script and waits it out on the real
// clock: here it takes its argument and does not wait.
inline adv::CommandHandler g_sceneSkipBuilt = nullptr;

inline void NoNestedRun(adv::ScriptContext*) {}

inline int32_t SceneSkipWithoutRun(adv::ScriptContext* ctx) {
  const adv::ScriptFrameHook before = adv::AdvScriptFrameHookGet();
  adv::AdvScriptFrameHookSet(NoNestedRun);
  const int32_t result = g_sceneSkipBuilt(ctx);
  adv::AdvScriptFrameHookSet(before);
  return result;
}

inline int32_t SleepWithoutWaiting(adv::ScriptContext* ctx) {
  adv::AdvStackPop(ctx);
  return 1;
}

inline void BindCommandsThatWait() {
  if (!g_sceneSkipBuilt)
    g_sceneSkipBuilt = adv::AdvCommandHandlerFind(static_cast<uint32_t>(adv::Command::scene_skip));
  adv::AdvCommandBind(adv::Command::scene_skip, nullptr);
  adv::AdvCommandBind(adv::Command::scene_skip, SceneSkipWithoutRun);
  adv::AdvCommandBind(adv::Command::sleep, nullptr);
  adv::AdvCommandBind(adv::Command::sleep, SleepWithoutWaiting);
}

}  // namespace fuzz
