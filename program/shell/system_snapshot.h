// What "system.dat" and "access.dat" would hold at the end of the start
// task's last completed step, kept for a game that the shut-down leaves
// running (a script stuck in its frame): the files are then written from this
// copy instead of from the state the stuck thread still holds, so they never
// fall behind the last frame the game completed.
//
// Threads: the game thread takes the copy at the end of each step of the
// start task (inside its task pass, under RenderLock, so the work-thread
// interpreter changes nothing meanwhile); the UI thread writes it after its
// own last steps, before the process ends.
#pragma once

#include "script/script_context.h"

namespace adv {

// Game thread, at the end of each step of the start task: keeps the images of
// both files as the step left them.
void AdvSystemSnapshotTake(const StartTaskData* data);
// Forgets the images kept (a start task that begins or ends).
void AdvSystemSnapshotForget();
// How "system.dat" gets its window mode from AdvSystemSnapshotWrite.
enum class SnapshotWindowMode {
  Engine,  // the engine's mode as it is now
  AsKept,  // the mode the last completed step kept (the engine may be going away)
};
// UI thread, or the writer of an end at once: writes "system.dat" and
// "access.dat" from the images kept, each atomically; false when nothing was
// kept (the start task never completed its first step) or a write failed.
bool AdvSystemSnapshotWrite(SnapshotWindowMode windowMode = SnapshotWindowMode::Engine);

}  // namespace adv
