// The engine's message numbers. Each number in 0x8064..0x806F means one thing
// as a window message to the main window (handled on the UI thread by the
// window procedure) and another as a thread message to the game or work
// thread; both names are given.
#pragma once

#include <cstdint>

#include "sys/thread_queue.h"

namespace tev {

// Window messages (UI thread).
inline constexpr uint32_t EngineMsgVideoEvent = 0x8064;     // the full-window movie has events
inline constexpr uint32_t EngineMsgDeviceRestore = 0x8065;  // restore the display device
inline constexpr uint32_t EngineMsgModeChange = 0x8066;     // switch window / full screen (wParam target)
inline constexpr uint32_t EngineMsgDebugTool = 0x8067;      // start or stop a debug tool (wParam 1 or 2)
inline constexpr uint32_t EngineMsgCloseDialog = 0x8068;    // to a debug tool's own dialog
inline constexpr uint32_t EngineMsgShutdown = 0x8069;       // orderly shut-down
inline constexpr uint32_t EngineMsgCall = 0x806A;           // run wParam(lParam) (also to the work thread)
inline constexpr uint32_t EngineMsgSizeChange = 0x806B;     // client size change (wParam, lParam)
inline constexpr uint32_t EngineMsgAspectChange = 0x806C;   // aspect-mode change (wParam)
inline constexpr uint32_t EngineMsgSetCursor = 0x806D;      // apply the custom cursor
inline constexpr uint32_t EngineMsgShowCursor = 0x806E;     // show (1) or hide (0) the cursor
inline constexpr uint32_t EngineMsgFullScreenFit = 0x806F;  // fit the full-screen picture to the window
inline constexpr uint32_t EngineMsgDeviceQuery = 0x464;     // is the display device lost?

// Thread messages (game and work threads).
inline constexpr uint32_t EngineMsgQuit = 0x8064;           // end the thread
inline constexpr uint32_t EngineMsgModeRequest = 0x8065;    // wParam 1 full screen, 0 window
inline constexpr uint32_t EngineMsgDeviceLost = 0x8066;     // the present found the device lost
inline constexpr uint32_t EngineMsgSizeRequest = 0x8067;    // wParam width, lParam height
inline constexpr uint32_t EngineMsgAspectRequest = 0x8068;  // wParam mode
inline constexpr uint32_t EngineMsgInputEvent8 = 0x8069;    // with wParam 8: input event 8
inline constexpr uint32_t EngineMsgInput = 0x806A;          // window input for the game thread
// The full-screen window was given another size from outside the engine.
inline constexpr uint32_t EngineMsgFullScreenResized = 0x806B;

// Ends the sound thread.
inline constexpr uint32_t SoundMsgQuit = sys::MsgUser;

}  // namespace tev
