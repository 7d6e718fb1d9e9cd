// The start task "StartFunc": the engine's first function creates it on the
// game thread; its data block (StartTaskData) holds all script state and is
// the engine's default task data, so every part of the program reaches it
// with TevTaskGetTaskData(null). Its first frame reads the system files and
// loads the script, every later frame runs the script and the per-frame
// steps, and its release callback (on the UI thread, inside TevUninit, after
// the game and work threads have ended) writes the system files. Each of its
// steps ends by keeping a copy of what the system files would hold
// (system_snapshot.h), written instead when the game thread does not end.
#pragma once

#include <cstdint>

namespace adv {

// The input event of the window-mode toggle request (Alt+Enter and the like).
inline constexpr uint32_t InputEventWindowToggle = 0x8;

// The engine's first function: creates "StartFunc" with a zeroed data block
// and makes it the default task; 1, or 0 when the task cannot be created.
int32_t AdvStartTaskCreate();
// The first frame: "system.dat" (or its defaults), "access.dat", the script.
int32_t AdvStartTaskInit(void* data);
// Every later frame, in the fixed per-frame order.
int32_t AdvStartTaskUpdate(void* data);
// The release callback: the script's last process, the interpreter's
// release, "system.dat" and "access.dat", the bitmaps and the access list.
int32_t AdvStartTaskExit(void* data);
// The script is about to wait, inside its frame, for the player (a box, a
// dialog): what the frame did so far is kept as a completed frame's is, so
// that an end at once while the player is asked keeps it. The interpreter's
// thread, inside its command (under RenderLock, as at a step's end).
void AdvSystemSnapshotBeforePlayerWait();
// The writer of an end at once (sys::endAtOnce, which runs it on a thread of
// its own): "system.dat" and "access.dat" from the last completed frame's
// snapshot, unless the exit has written them already; nothing before the
// first frame has completed. An exit that the end holds inside its own writes
// (sys::holdWhenEndingAtOnce) is waited for a moment only: the snapshot is
// written then all the same.
void AdvSystemFilesWriteAtOnce();

}  // namespace adv
