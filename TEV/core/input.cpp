// Keyboard, mouse and joystick input and the cursor (not built yet: the
// per-frame update and the joystick and cursor calls log once and change
// nothing, so the engine runs without input).
#include "input.h"

#include "error_report.h"

namespace tev {

void InputUpdate() { LogNotBuilt("InputUpdate"); }
void InputClear() { LogNotBuilt("TevInputClear"); }
void JoystickSetup() { LogNotBuilt("JoystickSetup"); }
void JoystickRelease() { LogNotBuilt("JoystickRelease"); }
void CursorSetSystem(int32_t) { LogNotBuilt("TevSetCursor"); }
void CursorRelease() { LogNotBuilt("TevReleaseCursor"); }

}  // namespace tev
