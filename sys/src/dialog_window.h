// The on-screen form of a dialog: an SDL window drawn by the system layer
// with the dialog's lines, fields, drop-down list, status and buttons, fed
// by SDL's text input. The session (dialog.cpp) keeps the fields, the status
// and what OK may do, so a dialog on screen behaves as a responder sees it.
#pragma once

#include "sys/dialog.h"

namespace sys::detail {

// Shows the session's dialog and returns once a button or the window's close
// button has closed it. The window lives on the UI thread: a caller on
// another thread waits while the UI thread's own loop drives it; on the UI
// thread (or with no UI thread at all) a nested loop runs here. owner, a
// window or null, is where the dialog is centred.
void dialogRunOnScreen(void* owner, DialogSession& session);

}  // namespace sys::detail
