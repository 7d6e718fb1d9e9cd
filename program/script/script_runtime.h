// The script runtime around the interpreter loop: the full script reset and
// release, the script points, the interpreter context id, the frame hook,
// rewinding a waiting command, queueing layer operations, and the small
// operations on ScriptCode.
//
// Threads: the game thread, or the work thread in work-thread mode (one
// instruction at a time under RenderLock while the game thread's script tick
// does nothing). The context id and the frame hook are atomics because both
// threads read them.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// Which interpreter context runs now (ScriptContextId).
enum ScriptContextIdValue : int32_t {
  ContextMain = 0,
  ContextScriptThread = 1,
  ContextButton = 2,
  ContextSystemButton = 3,
  ContextWorkThread = 4,
};

// The per-frame hook that stands in for the script tick (while a voice loads
// on the work thread); while one is set the interpreter does not run.
using ScriptFrameHook = void (*)(ScriptContext* ctx);

// ---- Reset and release ----

// Resets the whole script state: every command group's state, the
// interpreter's stacks, registers, locals, UserMemory, memory stack, script
// points and return list. Keeps the PC, TempMemory, SystemMemory, the string
// registers, the message handler label and the settings.
void AdvScriptReset(ScriptContext* ctx);
// Releases the script runtime at the start task's exit: every command group,
// the save buffers, the data files, the named graphics, the script code, the
// return list, the render object and the tables.
void AdvScriptUninit(ScriptContext* ctx);
// Frees every node of the return list and the block each one holds.
void AdvReturnListClear(ScriptContext* ctx);

// ---- Waiting commands, script points, layer operations ----

// For a waiting command: 0 during a fast-forward (GetSkipMask & 0x30), else
// steps the PC back 12 bytes onto the command's own op_call and returns 1.
int32_t AdvCommandRewind();
// Stores the PC as the new top script point; the PC, 0 during a fast-forward
// (nothing stored), or -1 when 32 points are stored (logged).
int32_t AdvScriptPointPush();
// Removes the top script point; the point, or 0 during a fast-forward or when
// there is none (logged).
uint32_t AdvScriptPointPop();
// Forgets every script point.
void AdvScriptPointClear(ScriptContext* ctx);
// Appends a copy of op to the layer operation queue (the return list under
// ListLayerOp); 1, or 0 without memory (written to the error log).
int32_t AdvLayerOpQueue(const PendingLayerOp* op);

// ---- Context id and frame hook ----

int32_t AdvScriptContextIdGet();
void AdvScriptContextIdSet(int32_t id);
ScriptFrameHook AdvScriptFrameHookGet();
// Sets the hook (null removes it).
void AdvScriptFrameHookSet(ScriptFrameHook hook);
// Calls the hook, if one is set; 1 when one was called.
int32_t AdvScriptFrameHookCall(ScriptContext* ctx);

// ---- Small operations on ScriptCode ----

// PC = start offset.
void AdvCodeRestart(ScriptContext* ctx);
// Starts the buttons' dead time of ms milliseconds from now.
void AdvButtonDeadTimeStart(ScriptContext* ctx, uint32_t ms);

}  // namespace adv
