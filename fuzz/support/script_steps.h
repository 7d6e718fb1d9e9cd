// What the targets that step core instructions themselves share: whether an
// instruction resets the script. A reset clears every block of the context,
// which costs as much as hundreds of instructions, and what runs after it
// repeats what ran before, so the targets bound how many they run.
// Game-program targets only.
#pragma once

#include <cstdint>

#include "format/script_format.h"
#include "script/script_context.h"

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

}  // namespace fuzz
