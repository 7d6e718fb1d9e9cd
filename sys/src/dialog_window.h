// The on-screen form of a dialog: an SDL window drawn by the system layer
// with the dialog's lines, fields, drop-down list, status and buttons, fed
// by SDL's text input; or, in the message-box form, its lines and its row of
// buttons. The session (dialog.cpp) keeps the fields, the status and what OK
// may do, so a dialog on screen behaves as a responder sees it.
#pragma once

#include "sys/dialog.h"

namespace sys::detail {

// Shows the session's dialog and returns once a button or the window's close
// button has closed it, or at once when no window could be made. The window
// lives on the UI thread: a caller on another thread waits while the UI
// thread's own loop drives it; on the UI thread (or with no UI thread at
// all) a nested loop runs here. owner, a window or null, is where the dialog
// is centred; its window is the dialog's parent, and its close button does
// nothing while the dialog is open.
void dialogRunOnScreen(void* owner, DialogSession& session);

// Shows spec on screen in a session of its own (no responder, headless or
// not) and returns how it closed.
DialogOutcome dialogShowOnScreen(void* owner, const DialogSpec& spec);

// True while tests have dialogs shown although headless.
bool dialogsShownWhenHeadless();

}  // namespace sys::detail
