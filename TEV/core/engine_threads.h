// The engine threads (work and game) and the UI thread's side of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/engine_state.h"
#include "sys/thread.h"

namespace tev {

// Shut-down has begun (IsSystemEnd): set by the thread stop on the UI thread,
// read by any thread; cleared by TevInit.
extern std::atomic<int32_t> g_shutdown;
// The work thread's id while it runs (TevIsWorkThreadId), else 0.
extern std::atomic<sys::ThreadId> g_workThreadId;

// The work thread's routine: runs posted jobs one at a time in posting order.
void WorkThreadMain(EngineThread* self);
// Waits (UI thread) until the thread in the slot is ready, keeping this
// thread's messages flowing in 10 ms steps; returns early when the thread has
// ended or a shut-down run by one of those messages has emptied the slot.
void WaitEventPumping(std::unique_ptr<EngineThread>& slot);
// Ends the work thread and then the game thread (UI thread); 1. Each is
// waited for while it completes steps (frames, jobs), for at most a few
// seconds in all; one that completes no step in a second of its own time is
// stuck. A thread that is stuck or has not ended in time is left running and
// counted in TevSystem::threadsLeftRunning. The movie libraries' load under
// way is given up first and its worker waited for last, within the same
// bound (counted as left running when it has not ended). Called again, it
// finds nothing left to stop.
int32_t StopEngineThreads();

// Holding the work thread still: while held, the work thread starts no job.
// A job already running reaches the renderer and the image store only under
// RenderLock, which the holder has; so the work thread is never stopped at an
// arbitrary point (inside a lock or the allocator).
void WorkThreadHold();
void WorkThreadLetGo();
bool WorkThreadIsHeld();

// The change bracket (game thread): RenderLock of the active render object
// (when there is one) and its busy flag, the work thread held, the window
// message sent to the main window and carried out by the UI thread. The
// window procedure's result.
intptr_t ChangeBracket(uint32_t windowMessage, uintptr_t wParam, intptr_t lParam);

}  // namespace tev
