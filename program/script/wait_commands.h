// The wait commands (group 0x07): waiting for a time, a click, a time after
// a sync mark, or the next frame, on the WaitState block of ScriptContext.
// Interpreter thread (the game thread, or the work thread in work-thread
// mode).
#pragma once

namespace adv {

// Binds the handlers of group 0x07 in the CommandGroupTable.
void AdvWaitCommandsBind();

}  // namespace adv
