// Engine start-up and shut-down: what the window procedure and the tests use.
#pragma once

#include "TEV.h"

namespace sys {
class Window;
}

namespace tev {

// Engine initialisation inside TevInit: the engine state and every subsystem
// in order. False after a failure (its box was shown).
bool EngineInitialize(const TevSystemParameters& params, sys::Window* window);
// The shut-down handling of EngineMsgShutdown (UI thread): debug windows,
// cursor, settings, the engine threads, then the main window is destroyed,
// which ends TevRun's loop. A second request is ignored.
void EngineShutdown();

}  // namespace tev
