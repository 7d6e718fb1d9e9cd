// Keyboard, mouse and joystick input and the cursor. The getters read the
// input block of the engine state (InputState), which the game thread's frame
// loop fills; the per-frame update, the joystick and the cursor are not built
// yet (they log once and change nothing, so the engine runs without input).
// Getters run on any thread: the game thread, and the work-thread interpreter
// under RenderLock (which does not order it with the game thread's writes;
// see InputState).
#include "core/input.h"

#include "TEV.h"
#include "core/engine_state.h"
#include "sys/not_available.h"

namespace tev {

void InputUpdate() { NOT_AVAILABLE_YET("InputUpdate"); }
void InputClear() { NOT_AVAILABLE_YET("TevInputClear"); }
void JoystickSetup() { NOT_AVAILABLE_YET("JoystickSetup"); }
void JoystickRelease() { NOT_AVAILABLE_YET("JoystickRelease"); }
void CursorSetSystem(int32_t) { NOT_AVAILABLE_YET("TevSetCursor"); }
void CursorRelease() { NOT_AVAILABLE_YET("TevReleaseCursor"); }

}  // namespace tev

using tev::g_system;

extern "C" {

TEVAPI uint32_t TevInputGetKeyPush(void) { return g_system ? g_system->input.keyPush : 0; }
TEVAPI uint32_t TevInputGetKeyOn(void) { return g_system ? g_system->input.keyOn : 0; }
TEVAPI uint32_t TevInputGetKeyPull(void) { return g_system ? g_system->input.keyPull : 0; }
TEVAPI uint32_t TevInputGetKeyOnEx(void) { return g_system ? g_system->input.keyRepeat : 0; }
TEVAPI uint32_t TevInputGetKeyEx(void) { return g_system ? g_system->input.eventMask : 0; }
// The block keeps the wheel step in its low 16 bits.
TEVAPI int16_t TevInputGetWheel(void) { return g_system ? static_cast<int16_t>(g_system->input.wheel & 0xFFFF) : 0; }

TEVAPI void TevCursorSetAutoHideTime(int32_t) { NOT_AVAILABLE_YET("TevCursorSetAutoHideTime"); }

}  // extern "C"
