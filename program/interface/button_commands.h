// The button commands (group 0x08), built on the button groups of
// button_group.h. Interpreter thread under RenderLock.
#pragma once

namespace adv {

// Bind the handlers of group 0x08 in the CommandGroupTable: making buttons
// and the group commands, and the commands on one button.
void AdvButtonCommandsBind();
void AdvButtonEntryCommandsBind();

}  // namespace adv
