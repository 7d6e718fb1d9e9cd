// The device queries and remaining general commands of group 0x12: the
// machine (network, touch, memory, disk, version, displays, GPU limits),
// touch and gesture control, access states of data files, save-point marks,
// the work-thread switch, skip-key capture, timing, the user flag, debug
// output, opening documents, and the social-posting commands this system
// does not support.
//
// Interpreter thread (the game thread, or the work thread in work-thread mode).
#pragma once

#include <cstdint>

#include "interface/gesture_state.h"
#include "script/script_context.h"

namespace adv {

// The gesture callback the engine is handed (TevSetGesture): copies the
// record into the script's gesture state and, when a label is set for its
// gesture id, calls that label (a plain return entry at the current PC).
// Runs on the interpreter's thread between instructions.
void AdvGestureCallback(const void* record);
// The same for a given script.
void AdvGestureDeliver(ScriptContext* ctx, const GestureRecord& record);

// The program-wide user flag (0 or 1, not saved).
int32_t AdvUserFlag();

// Binds the device and miscellaneous commands of group 0x12.
void AdvDeviceCommandsBind();

}  // namespace adv
