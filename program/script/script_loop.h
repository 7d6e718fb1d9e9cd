// The interpreter loop: the per-frame script tick that the start task calls,
// the loop that runs instructions until a command yields, the end of a
// history skip, and work-thread mode, in which the interpreter runs on the
// engine's work thread.
//
// Threads: the game thread runs the tick and the loop. In work-thread mode
// the work thread runs the script, one instruction per hold of RenderLock,
// while the game thread's tick does nothing. The handover is ordered by the
// running and work-thread-mode words of ScriptCode (atomic acquire/release):
// the work thread starts only once the game thread's loop has ended, and the
// game thread runs the script again only once the work thread's job has
// finished with it.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// The per-frame script tick: frame hook, screen-effect waits, action-set and
// transition holds, the button dead time, the script thread, button and
// system-button jumps, the main script, and last the message-window update.
void AdvScriptStep(ScriptContext* ctx);
// Runs instructions from the PC until a command yields, a script point or the
// end of the code stops them (during a fast-forward yields are ignored).
// 1, or 0 when the loop ended because work-thread mode began.
int32_t AdvScriptRun(ScriptContext* ctx);

// Which loop AdvScriptRun runs: the loop on the script translated at its first
// run (the default), or the checked loop that takes every instruction through
// all its tests one by one. Both give the same results; the checked one stays
// for tests that compare the two.
enum class ScriptLoopKind { PreDecoded, Checked };
void AdvScriptLoopKindSet(ScriptLoopKind kind);

// work_thread_begin: unless something is to be skipped (GetSkipMask), effects
// are switched off or the mode is on already, turns work-thread mode on, sets
// the yield flag and hands the script to the engine work thread; 1 when it did.
int32_t AdvScriptWorkThreadBegin(ScriptContext* ctx);
// work_thread_end: turns work-thread mode off; the work thread's loop ends
// after its current instruction.
void AdvScriptWorkThreadEnd(ScriptContext* ctx);
// The work thread's job (argument: the ScriptContext): waits until the game
// thread's loop has ended, then runs the script until work-thread mode ends,
// the code ends or the engine shuts down.
void AdvScriptWorkThreadRun(intptr_t context);
// True while the script belongs to the work thread: work-thread mode is on,
// or its job has not yet finished with the script.
bool AdvScriptWorkThreadBusy(ScriptContext* ctx);

}  // namespace adv
