// The button commands (group 0x08), built on the button groups of
// button_group.h. Interpreter thread under RenderLock.
#pragma once

namespace adv {

// Binds the handlers of group 0x08 in the CommandGroupTable.
void AdvButtonCommandsBind();

}  // namespace adv
