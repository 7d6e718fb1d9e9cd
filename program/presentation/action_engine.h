// The action engine: the 16 action sets of timed lines on layer objects (the
// ActionState block of ScriptContext), their per-frame scheduler, clearing,
// and the action block of the save state.
//
// Times are ms on the engine's frame clock (TevtimeGetTime). A line's end is
// scheduled from the set's start (the sum of the times of the lines before
// it plus its own), so a late frame never delays the following lines.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"
#include "presentation/action_state.h"

namespace adv {

// Starts a set whose nCount and nMode the caller has set: bRun 1, the start
// time now.
void AdvActionStart(ActionSet* set);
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
// Passes over the block as AdvActionLoad takes it, starting nothing; 0 when it
// is cut short.
int32_t AdvActionCheck(SaveState* save);
// Finishes and clears action set n (load commands: sets 7 and 8): the lines
// in progress are finished, the ones not started applied at once (both
// stopped where they are instead when the set's stop flag is set), the deltas
// folded into the layer objects and the set zero-filled. Nothing for n
// outside 0-15.
void action_uninit(ActionState* state, int32_t n);
// Notes that lines were put into set n's sections, so clearing it clears
// them. Every writer of a set's sections calls it. Nothing for n outside
// 0-15.
void AdvActionSetFilled(ActionState* state, int32_t n);
// Zero-fills set n without finishing anything. Nothing for n outside 0-15.
void AdvActionSetClear(ActionState* state, int32_t n);

// Binds the action commands (group 0x11).
void AdvActionCommandsBind();

}  // namespace adv
