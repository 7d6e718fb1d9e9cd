// Keyboard, mouse and joystick input and the cursor: the engine state's input
// and cursor blocks and what other engine subsystems call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace sys {
class Cursor;
}

namespace tev {

// Key bits of the key masks used outside the input code.
inline constexpr uint32_t KeyControl = 1u << 3;
inline constexpr uint32_t KeyShift = 1u << 4;
inline constexpr uint32_t KeyF11 = 1u << 21;
// The mouse-button bits (primary, secondary, middle) and the touch contact.
inline constexpr uint32_t KeyMouseButtons = 0x3800000u;
inline constexpr uint32_t KeyTouchContact = 0x40800000u;
// What a click outside the game view may not push: the mouse buttons and C.
inline constexpr uint32_t KeyOutsideViewMask = 0xBC7FFFFFu;
// A key held longer than this (frame-clock milliseconds) repeats.
inline constexpr uint32_t KeyRepeatDelayMs = 500;
// InputJoyMask: directions beyond this axis value (strictly).
inline constexpr int32_t JoystickThreshold = 800;
// The cancel mask's event bit that also silences the wheel.
inline constexpr uint32_t EventCancelWheel = 0x10;

// The input block of the engine state (zero at start-up). Written by the game
// thread: its per-frame update, the setters and cancel calls game code makes,
// and the window input it receives as thread messages; read by game code on
// the game thread and by the work-thread interpreter under RenderLock. The
// window procedure never writes it (TevInputClear from the UI thread is
// handed to the game thread's next update).
struct InputState {
  // The joystick: found by JoystickSetup, which runs on the UI thread as its
  // message loop starts; read and written through JoystickFound() (atomic).
  int32_t joystickFound;
  uint32_t joyCurrent;
  uint32_t joyPrevious;
  uint32_t joyPush;
  uint32_t joyOn;
  uint32_t joyPull;
  uint32_t joyRepeat;  // never filled
  uint32_t keyCurrent;   // keys down at the last poll
  uint32_t keyPrevious;  // keys down at the poll before
  uint32_t keyPush;      // pushed this frame (plus mouse-button presses passed on by the window)
  uint32_t keyOn;        // held: down at this and the previous poll
  uint32_t keyPull;      // released this frame
  uint32_t eventMask;    // this frame's events: 1, 2, 4 double clicks, 8 window-mode toggle request
  uint32_t keyRepeat;    // repeating keys
  uint32_t repeatCandidate;
  uint32_t repeatStart;  // frame clock when the candidate was pushed
  int32_t mouseX;        // game-view pixels, -1 outside
  int32_t mouseY;
  int32_t mouseMoveX;
  int32_t mouseMoveY;
  int32_t wheel;         // this frame's wheel step in the low 16 bits
  uint32_t keyCancel;    // TevInputKeyCancel: kept out of the key masks
  uint32_t eventCancel;  // kept out of the event mask (0x10: the wheel too)
};

// The cursor block of the engine state. The custom cursor and the window
// class cursor are set by TevSetCursor and its kin (game thread, and the UI
// thread at start-up and shut-down) and applied by the window procedure (UI
// thread); mutex guards both. The auto-hide words are written by
// TevCursorSetAutoHideTime (game thread) and read by the window procedure.
struct CursorState {
  std::mutex mutex;
  sys::Cursor* custom = nullptr;       // guarded by mutex
  sys::Cursor* classCursor = nullptr;  // guarded by mutex
  std::atomic<int32_t> autoHide{0};
  std::atomic<uint32_t> autoHideTime{0};
};

// The window timer that hides the cursor.
inline constexpr uintptr_t CursorAutoHideTimer = 10000;

// The game thread's per-frame input update, right after the frame clock.
void InputUpdate();
// Clears the joystick and key masks (what TevInputClear does). On the game
// thread, or before the engine threads run, at once; from another thread
// (the window procedure, when the window loses activation) the clear is left
// to the game thread's next update, so it never races the update.
void InputClear();
// Game thread: a clear another thread asked for, now. Window input applies
// it before its own bits: the clear was asked for before that input came
// (a window deactivated, then activated and clicked while the game thread
// waited on a box), so the input stays.
void InputClearPendingApply();
// The joystick-found word of the input block, which the UI thread's set-up
// writes while the game thread's update reads it.
inline std::atomic_ref<int32_t> JoystickFound(InputState& input) { return std::atomic_ref<int32_t>(input.joystickFound); }
// Finds the first joystick; failures leave the engine without one, silently.
// UI thread: engine initialisation posts it to the UI thread's own queue, so
// it runs as the message loop starts, beside the game thread's first frame,
// rather than holding up the start (opening the joystick subsystem scans the
// input devices).
void JoystickSetup();
// After a window or device change: opens the joystick again if it was lost.
void JoystickAcquire();
// TevUninit: releases the joystick.
void JoystickRelease();
// Makes the system cursor with this id the custom cursor (the arrow at start-up).
void CursorSetSystem(int32_t cursorId);
// Destroys the custom cursor, if any (shut-down).
void CursorRelease();
// UI thread: shows (true) or hides the cursor through the display count;
// hiding does nothing while the close question is open.
void SetCursorVisible(bool show);
// UI thread: restarts the auto-hide timer while auto-hide is on.
void RearmCursorAutoHide();
// UI thread: the custom cursor becomes the one shown (EngineMsgSetCursor).
void CursorApply();
// True when the mouse lies in the game view (edges included).
bool IsCursorInView();

// The system arrow cursor's id.
inline constexpr int32_t CursorArrow = 32512;

// A cursor file: an 18-byte header whose width (u16 at byte 12) and height
// (u16 at byte 14) are read, then width x height 32-bit pixels (blue, green,
// red, alpha) in rows stored bottom-up. Refused: a width or height of 0, or
// pixels reaching beyond the file.
inline constexpr uint32_t CursorFileHeaderSize = 18;
struct CursorImage {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;  // in the file, bottom-up
};
bool ParseCursorFile(const uint8_t* data, uint64_t size, CursorImage* out);
// The cursor's pixels as 0xAARRGGBB words, rows top-down (width x height).
void CursorImageToArgb(const CursorImage& image, uint32_t* out);

}  // namespace tev
