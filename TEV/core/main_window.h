// The main window: its procedure and the window changes it carries out on
// the UI thread.
#pragma once

#include <cstdint>

namespace sys {
class Window;
}

namespace tev {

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
