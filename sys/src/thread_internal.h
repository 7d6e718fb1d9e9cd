// Links between the thread, queue and window parts of the system layer.
#pragma once

#include <cstdint>

#include "sys/thread_queue.h"

namespace sys::detail {

// Closes the calling thread's queue: later posts fail and calls still waiting
// to be run on it are answered with 0. Called when a thread's routine returns.
void closeCurrentThreadQueue();
// The hints SDL's video takes before it starts, for the game's windows and a
// dialog's own video alike.
void setVideoHints();
// On the thread that owns windows: turns the window system's pending events
// into window messages on that thread's queue. Elsewhere nothing.
void pumpWindowEvents();
// True when the calling thread owns windows (its waits wake to pump events).
bool currentThreadOwnsWindows();
// The window's procedure result for a message, when the window is alive.
intptr_t callWindowProcedure(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Drops the posted messages of a window that is being destroyed.
void dropWindowMessages(ThreadId thread, Window* window);
// Removes the oldest posted message equal to message (window, number and
// both words) from the thread's queue, if one waits there.
void dropPostedMessage(ThreadId thread, const Message& message);
// Appends a message to a thread's queue; false when it has none.
bool postToThread(ThreadId thread, const Message& message);
// UI thread: shows the pictures presented in windows since the last call
// (sys/window_present.h).
void presentPendingFrames();
// UI thread: the window's size changed, so SDL makes its surface anew; the
// window's presenter asks for the new one before it writes again.
void windowPresenterResized(Window* window);
// UI thread: part of the window was uncovered (a window over it went away,
// and the window system kept nothing of what it covered): the window's last
// picture is shown again.
void windowPresenterExposed(Window* window);
// UI thread: lets go of a window's surface and releases its presenter,
// before the window itself goes.
void releaseWindowPresenter(Window* window);

}  // namespace sys::detail
