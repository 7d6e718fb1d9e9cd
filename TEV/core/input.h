// Keyboard, mouse and joystick input and the cursor: what other engine
// subsystems use of them.
#pragma once

#include <cstdint>

namespace tev {

// Key bits of the key masks used outside the input code.
inline constexpr uint32_t KeyControl = 1u << 3;
inline constexpr uint32_t KeyShift = 1u << 4;
inline constexpr uint32_t KeyF11 = 1u << 21;

// The input block of the engine state (zero at start-up). No lock guards it:
// after initialisation only the game thread writes it, outside RenderLock and
// between its task passes (the per-frame update before the pass; after the
// frame render, the clearing of the frame's events and the window input it
// takes from its queue). Game code reads it on the game thread, in the task
// pass, so it never meets a write. The work-thread interpreter reads it while
// it holds RenderLock; that keeps it out of the task pass, but not away from
// these writes, so such a read may see a frame's input half updated.
struct InputState {
  uint32_t keyCurrent;   // keys down at the last poll
  uint32_t keyPrevious;  // keys down at the poll before
  uint32_t keyPush;      // pushed this frame (plus mouse-button presses passed on by the window)
  uint32_t keyOn;        // held: down at this and the previous poll
  uint32_t keyPull;      // released this frame
  uint32_t keyRepeat;    // repeating keys
  uint32_t eventMask;    // this frame's events: 1, 2, 4 double clicks, 8 window-mode toggle request
  int32_t wheel;         // this frame's wheel step in the low 16 bits
};

// The game thread's per-frame input update, right after the frame clock.
void InputUpdate();
// Clears the joystick and key masks (what TevInputClear does); the window
// procedure calls it when the window loses activation.
void InputClear();
// Engine initialisation: finds the first joystick; failures leave the engine
// without one, silently.
void JoystickSetup();
// TevUninit: releases the joystick.
void JoystickRelease();
// Makes the system cursor with this id the custom cursor (the arrow at start-up).
void CursorSetSystem(int32_t cursorId);
// Destroys the custom cursor, if any (shut-down).
void CursorRelease();

// The system arrow cursor's id.
inline constexpr int32_t CursorArrow = 32512;

}  // namespace tev
