// The main window: its procedure and the window changes it carries out on
// the UI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "TEV.h"

namespace sys {
class Window;
}

namespace tev {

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
  int32_t sizing;              // a keep-aspect sizing drag runs
  int32_t clientX;             // last client-area position on the screen
  int32_t clientY;
  TevRect desktopRect;
  TevRect outputRect;          // where the picture is shown in the client area
  TevRect virtualRect;         // the virtual size widened to a window of windowStyle
  TevRect windowRect;          // the outer rectangle wanted in window mode
  // 0: the game thread ignores window-mode requests. Any thread.
  std::atomic<int32_t> windowChangeEnable{0};
};

// The main window's procedure (UI thread).
intptr_t EngineWindowProc(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The switch between window (0) and full screen (1); 1, or 0 when it failed.
int32_t ChangeWindowMode(int32_t target);

// Touch: registers the window for touch when the system has a ready
// multi-touch digitiser (TevInit), and unregisters it (TevUninit).
void TouchSetup();
void TouchRelease();

// The window-mode time stamp (milliseconds): set at window creation, when the
// game thread starts handling a mode request, and on request. Any thread.
uint32_t WindowModeTime();
void WindowModeTimeSet(uint32_t time);

}  // namespace tev
