// The action engine: 16 action sets of timed lines on layer objects, the
// ActionState block of ScriptContext. Game thread.
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "presentation/action_state.h"

namespace adv {

// 1 when any action set runs in synchronous mode (the script holds until it
// ends), else 0. The script tick asks it every frame.
int32_t AdvActionSyncRunIs(const ActionState* state);
// Frees the pushed copy, ends every set and zero-fills ActionState (script
// reset and release).
void AdvActionUninitAll(ActionState* state);
// Advances all 16 action sets by one frame (the start task, after the script
// step).
void AdvActionUpdate(ActionState* state);
// Clears the action sets reserved for clearing (set_action_clear) when the
// message text advances.
void AdvActionClearReserve(ActionState* state);

// ---- The save-state block ----
// The action block of the save state; the reader starts the running sets
// again from their first lines.
void AdvActionSave(const ActionState* state, SaveState* save);
int32_t AdvActionLoad(SaveState* save, ActionState* state);
// Finishes and clears action set n (load commands: sets 7 and 8).
void action_uninit(ActionState* state, int32_t n);

}  // namespace adv
