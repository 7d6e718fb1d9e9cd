// The start-task block the game-program fuzz targets run on: made once for
// the whole run and brought back to all zeros before every input, so every
// input starts from the block the scheduler would hand the start task.
//
// The block is 8.9 MB, nearly all of it the sections of the 16 action sets.
// A fresh block per input cost more than the input itself (page faults and
// zero-filling of memory the input never reached); the reset zero-fills the
// rest of the block (about half a megabyte) and leaves the action sets to the
// action engine's own clear, which writes a set's sections only when the set
// is marked as filled. The heap blocks the input left in the block (return
// list, tables, timed objects) are the target's to free before the next reset.
// Game-program targets only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "presentation/action_engine.h"
#include "presentation/action_state.h"
#include "script/script_context.h"

namespace fuzz {

// Zero-fills the block: its action sets through the action engine's clear,
// everything else directly.
inline void StartTaskClear(adv::StartTaskData* block) {
  adv::ActionState& action = block->context.actionState;
  for (int32_t n = 0; n < adv::ActionSetCount; ++n) adv::AdvActionSetClear(&action, n);
  constexpr size_t sets = offsetof(adv::StartTaskData, context.actionState.set);
  constexpr size_t afterSets = sets + sizeof(adv::ActionState::set);
  auto* bytes = reinterpret_cast<uint8_t*>(block);
  std::memset(bytes, 0, sets);
  std::memset(bytes + afterSets, 0, sizeof(adv::StartTaskData) - afterSets);
}

// The run's block, all zeros and installed as the start task's data block.
inline adv::StartTaskData* StartTask() {
  static adv::StartTaskData* const block = new adv::StartTaskData();
  StartTaskClear(block);
  adv::AdvSetStartTaskData(block);
  return block;
}

}  // namespace fuzz
