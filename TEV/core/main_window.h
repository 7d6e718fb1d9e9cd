// The main window: its procedure and the window changes it carries out on
// the UI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "TEV.h"

namespace sys {
class Window;
struct Rect;
}

namespace tev {

// Touch flags (TouchState::flags).
inline constexpr int32_t TouchFlagFirstDown = 0x1;
inline constexpr int32_t TouchFlagSecondDown = 0x2;
inline constexpr int32_t TouchFlagPosition = 0x4;
inline constexpr int32_t TouchFlagRightButton = 0x8;  // the pen or touch right button was pressed
inline constexpr int32_t GestureRecordSize = 48;
inline constexpr int GestureSlotCount = 5;

// Touch input of the main window. The window procedure (UI thread) writes
// the position and the flags; the game thread's keyboard poll reads the flags
// and clears the right-button flag; the touch calls may come from any thread.
struct TouchState {
  std::atomic<int32_t> functions{0};  // touch can be registered (video is up)
  std::atomic<int32_t> mode{0};       // 0: the window takes touches itself
  std::atomic<int32_t> enabled{0};    // TevTouchEnable: touch handling on
  std::atomic<int32_t> x{0};          // pixels
  std::atomic<int32_t> y{0};
  std::atomic<int32_t> flags{0};
  // The gesture record (its first word set by TevSetGesture) and the slots
  // nothing fills; game thread.
  intptr_t gesture[GestureRecordSize / sizeof(intptr_t)] = {};
  int32_t gestureSlots[GestureSlotCount][GestureRecordSize / 4] = {};
};

// The main window's geometry, a block of the engine state. Set by engine
// initialisation; afterwards changed only by the window procedure and the
// window changes on the UI thread (while the game thread holds RenderLock for
// them).
struct WindowGeometry {
  int32_t restoreX;            // window-mode position to come back to
  int32_t restoreY;
  int32_t startClientWidth;    // the client size at start-up
  int32_t startClientHeight;
  int32_t maximised;
  // A keep-aspect sizing drag runs: set by the window procedure, read by the
  // game thread's input update.
  std::atomic<int32_t> sizing{0};
  // The last client-area position on the screen: set by the window
  // procedure, read by the game thread's input update.
  std::atomic<int32_t> clientX{0};
  std::atomic<int32_t> clientY{0};
  TevRect desktopRect;
  TevRect outputRect;          // where the picture is shown in the client area
  TevRect virtualRect;         // the virtual size widened to a window of windowStyle
  TevRect windowRect;          // the outer rectangle wanted in window mode
  // 0: the game thread ignores window-mode requests. Any thread.
  std::atomic<int32_t> windowChangeEnable{0};
  TouchState touch;
};

// The main window's procedure (UI thread).
intptr_t EngineWindowProc(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The switch between window (0) and full screen (1); 1, or 0 when it failed.
int32_t ChangeWindowMode(int32_t target);

// The monitor nearest to the centre of a screen rectangle: its index, and
// its full rectangle in monitor. Full screen covers it.
int32_t MonitorAt(const sys::Rect& rect, TevRect* monitor);
// Where a window of rect is placed: its frame's top-left corner moved into
// the work area of the monitor nearest to it, where it lies outside.
TevPoint CornerOnScreen(const TevRect& rect);

// The keep-aspect sizing drag: shapes the dragged outer rectangle (edge as
// sys::Sizing*) so the client keeps the game's aspect, stores it as the
// window rectangle and sets the sizing flag.
void KeepAspectOnSizing(uintptr_t edge, TevRect* rect);

// Touch: registers the window for touch when the system has a ready
// multi-touch digitiser (TevInit), and unregisters it (TevUninit).
void TouchSetup();
void TouchRelease();

// Game thread, between frames: starts the debug tool (1 sprite inspector, 2
// camera) or stops the running one. Its task is made and ended here, on the
// game thread; its dialog is the UI thread's (EngineMsgDebugTool).
void DebugToolToggle(int32_t tool);
// The running debug tool (1 or 2), 0 none. Game thread.
int32_t DebugToolRunning();

// The window-mode time stamp (milliseconds): set at window creation, when the
// game thread starts handling a mode request, and on request. Any thread.
uint32_t WindowModeTime();
void WindowModeTimeSet(uint32_t time);

}  // namespace tev
