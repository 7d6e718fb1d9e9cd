// How the UI thread's event pump fills the "sdl" input table
// (sys/input_source.h). UI thread only.
#pragma once

#include <cstdint>

#include "sys/input_source.h"

namespace sys::detail {

void sdlInputKey(uintptr_t virtualKey, bool down);
void sdlInputButton(MouseButton button, bool down);
void sdlInputMouse(Window* window, int32_t x, int32_t y);
// The mouse left the window (or the window is going): over none of ours.
void sdlInputMouseLeft(Window* window);
void sdlInputWheel(int32_t notches);
// Video goes down: every key and button up, no window under the mouse.
void sdlInputReset();

}  // namespace sys::detail
