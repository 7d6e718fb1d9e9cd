// The on-screen form of a dialog: an SDL window drawn by the system layer
// with the dialog's lines, fields, drop-down list, status and buttons, fed
// by SDL's text input; or, in the message-box form (every message box on a
// display), its icon, its lines (scrolling when they are taller than the
// screen allows) and its row of buttons. The window stays within the
// usable area of its screen, takes the keyboard focus when it appears and
// gives it back to its owner when it goes. The session (dialog.cpp)
// keeps the fields, the status and what OK may do, so a dialog on screen
// behaves as a responder sees it.
#pragma once

#include <string_view>

#include "sys/dialog.h"

namespace sys::detail {

// Shows the session's dialog and returns once a button or the window's close
// button has closed it; false, at once, when no window could be made. The
// window lives on the UI thread: a caller on another thread waits while the
// UI thread's own loop drives it; on the UI thread (or, before video is up,
// with video brought up for the dialog alone) a nested loop runs here.
// owner, a window or null, is where the dialog is centred; its window is the
// dialog's parent, and its close button does nothing while the dialog is
// open. Without a live owner the main window (windowMain) is the owner.
// A termination signal (sys/process.h) cancels an open dialog, and one asked
// for after it is cancelled at once, without a window: the program is
// ending, and no thread may wait for a player then.
bool dialogRunOnScreen(void* owner, DialogSession& session);

// Shows spec on screen in a session of its own (no responder, headless or
// not) and stores how it closed in *outcome; false when no window could be
// made.
bool dialogShowOnScreen(void* owner, const DialogSpec& spec, DialogOutcome* outcome);

// True while tests have dialogs shown although headless.
bool dialogsShownWhenHeadless();

// Test hook: while refused, a message box's own window is never made, as
// where SDL cannot make a window, and SDL's box shows it instead.
void refuseOwnBoxWindows(bool refuse);

// A box's caption and text (system bytes) on standard error, as one line
// "[caption] text" in UTF-8: for a box nobody can see, or one whose text no
// font can draw.
void writeBoxText(std::string_view caption, std::string_view text);

}  // namespace sys::detail
