// The connection to the X server that SDL's video opens, and what becomes of
// the program when the server goes away under it (see
// display_connection.cpp). Every part of the system layer that calls SDL's
// video asks displayUsable() first: once the connection is lost nothing is
// asked of it again, from any thread.
#pragma once

#include <SDL.h>

namespace sys::detail {

// Brings SDL's video up on the calling thread (the UI thread's videoInit, or
// a dialog shown before there is a game window), with the loss of its
// connection watched from before it opens: the loss becomes a close request
// (sys/process.h) instead of the end of the process. False when SDL's video
// cannot start, or the display was lost already.
bool videoUp();
// Takes SDL's video down again (the thread that brought it up). After a lost
// connection SDL is left as it is: closing it would ask the dead server.
void videoDown();

// False once the connection to the display has been lost. Any thread.
bool displayUsable();

// An SDL window as SDL_CreateWindow makes it (shown unless flags hide it),
// watched: a thread that waits in Xlib for news of it when the connection
// goes (SDL's show and hide wait for the server's answer) is let go. UI
// thread; null when SDL cannot make it or the display is lost.
SDL_Window* createWatchedWindow(const char* title, int x, int y, int width, int height, Uint32 flags);
// Destroys a watched window; once the display is lost it is only forgotten.
void destroyWatchedWindow(SDL_Window* window);

}  // namespace sys::detail
