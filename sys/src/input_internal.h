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
// While the mouse is over none of our windows, its place on the screen, read
// from the window system now and then (each pump asks; X11 only).
void sdlInputFollowPointer();
// True when the video driver tells where the mouse is outside our windows.
bool globalPointerReadable();
void sdlInputWheel(int32_t notches);
// Video goes down: every key and button up, no window under the mouse.
void sdlInputReset();

}  // namespace sys::detail
