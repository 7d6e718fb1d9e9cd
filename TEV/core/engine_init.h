// Engine start-up and shut-down: what the window procedure and the tests use.
#pragma once

#include "TEV.h"

namespace sys {
class Window;
}

namespace tev {

// How the main window opened: in window mode, or in full screen at once (a
// borderless window over the monitor), windowed then being the client
// rectangle that window mode gives it (screen coordinates).
struct WindowStart {
  bool fullScreen = false;
  TevRect windowed{};
  TevRect monitor{};
  int32_t monitorIndex = 0;
};

// Engine initialisation inside TevInit: the engine state and every subsystem
// in order, the renderer made for the window as it opened. False after a
// failure (its box was shown).
bool EngineInitialize(const TevSystemParameters& params, sys::Window* window, const WindowStart& start = {});
// The shut-down handling of EngineMsgShutdown (UI thread): debug windows,
// cursor, settings, the engine threads, then the main window is destroyed,
// which ends TevRun's loop. A second request is ignored.
void EngineShutdown();

}  // namespace tev
