// The game thread: the host's first function, the frame loop with its pacing,
// the game thread's messages and the host's exit function.
#pragma once

#include <cstdint>

#include "core/engine_state.h"
#include "sys/thread_queue.h"

namespace tev {

// The game thread's routine.
void GameThreadMain(EngineThread* self);

// Milliseconds the pacing sleeps when elapsed ms have passed since the last
// pacing sleep ended. A rate of 0 counts as -1 (unpaced).
uint32_t FramePaceSleepLength(uint32_t elapsed, int32_t frameRate, int32_t frameSync);

// Handles one thread message of the game thread; true for EngineMsgQuit.
bool GameThreadMessage(const sys::Message& message);

// Whether the game thread is at a frame's work (everything but the pacing
// sleep) rather than sleeping out its frame or not running. Work that runs
// beside the start-up reads it to keep to the game thread's idle moments.
bool FrameWorkRunning();

}  // namespace tev
