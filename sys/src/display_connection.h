// The connection to the X server that SDL's video opens: what becomes of the
// game when the server goes away, when a protocol error comes, or when
// another program destroys one of the game's windows, and the show of a
// window that the window manager may never map (see display_connection.cpp).
#pragma once

#include <SDL.h>

#include <vector>

namespace sys::detail {

// Brings SDL's video up on the calling thread (the UI thread's videoInit, or
// a dialog shown before there is a game window), with Xlib's error handlers
// in place from before its connection opens. False when SDL's video cannot
// start.
bool videoUp();
// Takes SDL's video down again (the thread that brought it up).
void videoDown();

// An SDL window as SDL_CreateWindow makes it (shown unless flags hide it, see
// showWatchedWindow), watched: its destruction by another program ends the
// game at once. UI thread; null when SDL cannot make it.
SDL_Window* createWatchedWindow(const char* title, int x, int y, int width, int height, Uint32 flags);
// SDL_ShowWindow under a bound: on X11 SDL waits, without a limit, for the
// window manager to map the window, and notices nothing else meanwhile. A
// window not shown within a few seconds, or while a termination request
// comes, is taken as shown; one destroyed by another program meanwhile ends
// the game at once. A window manager that let the bound pass is not waited
// for again until it maps a window: the next shows are taken as shown at
// once. UI thread.
void showWatchedWindow(SDL_Window* window);
// SDL_RestoreWindow under the same bound: SDL shows a minimised or maximised
// window again, and waits as its show does. UI thread.
void restoreWatchedWindow(SDL_Window* window);
// SDL_SetWindowBordered without its wait for the window manager: SDL 2.26
// on X11 waits, without a limit, until a window it takes for shown is
// viewable, and one the window manager keeps unmapped (minimised, or never
// mapped) never is. Such a window is hidden for the change and shown again
// under the bound (and minimised again when it was). UI thread.
void setWatchedWindowBordered(SDL_Window* window, bool bordered);
// Destroys a watched window (forgotten first: its own destruction is no news).
void destroyWatchedWindow(SDL_Window* window);
// A window of the game's made inside a watched one on the same connection
// (display: its Display*, x: its X id): the server destroys it with its
// parent, so an error saying it is gone is the game window's loss too, not
// an error to go on after. Forgotten before the program destroys it itself.
void watchChildWindow(void* display, unsigned long x);
void forgetChildWindow(void* display, unsigned long x);

// The window's frame as the window manager draws it now (_NET_FRAME_EXTENTS,
// read from the X server, not SDL's copy of it, which lags a change of the
// border); all 0 without a window manager, or off X11 (SDL's borders then).
struct FrameExtents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
FrameExtents frameExtents(SDL_Window* window);
// The window's client area as the X server has it now (screen coordinates):
// SDL keeps the size it asked for when the window manager has not answered.
// False off X11.
bool serverClientRect(SDL_Window* window, SDL_Rect* rect);
// How many ConfigureNotify events the window has had: a window manager
// answers each request to move or size a window it manages with one, also
// when it leaves the window as it was.
unsigned long configureNotices(SDL_Window* window);
// A mark after the requests made so far on the window's connection: a
// window manager carries out the requests of a client in the order they
// come, so once it has carried out the mark (a move of a window of the
// game's that is never shown), it has carried out every request of the
// game's before it, and the events those brought have been read before the
// mark's. Without a window manager the X server carries it out at once. The
// mark's number, or 0 off X11. UI thread.
unsigned long sendPlacementMark(SDL_Window* window);
// True once mark has been carried out (its event read by the pump).
bool placementMarkAnswered(unsigned long mark);
// True when news of the window (a configure, a property, a map) has been
// read from the X server and not yet handled: a look at the window made
// just before may show what the news is about, before the rest of it (a
// maximise's place before its state). False off X11.
bool windowNewsQueued(SDL_Window* window);
// True when the window manager has put the window into its maximised state
// since the last call said so: SDL reports a maximise again whenever it
// reads the state while its own flag says otherwise (after a restore it
// asked for, before the window manager carried that out). True off X11,
// where SDL's reports are all there is.
bool takeNewMaximise(SDL_Window* window);
// True while the window is in the window manager's maximised state as the
// X server had it at its last change (SDL's own flag goes as the program
// asks for a restore, before the window manager has carried it out). False
// off X11.
bool windowManagerMaximised(SDL_Window* window);
// Asks the window manager to put the window into full screen or out of it
// (_NET_WM_STATE_FULLSCREEN): a message to the root window for a window it
// manages, the window's own property for one not yet shown. Nothing is
// waited for. Nothing happens off X11.
void requestFullScreenState(SDL_Window* window, bool fullScreen);
// The monitors as the X server has them now (RandR), which SDL 2 reads only
// as its video starts; false off X11 or without RandR's monitors.
bool serverMonitors(std::vector<SDL_Rect>* monitors);

}  // namespace sys::detail
