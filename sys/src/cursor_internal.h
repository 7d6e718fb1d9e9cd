// How the UI thread's event pump and video shut-down look after the SDL
// cursors (sys/cursor.h). UI thread only.
#pragma once

namespace sys::detail {

// Frees the SDL cursors of records destroyed on other threads.
void cursorCollect();
// Video goes down: every SDL cursor is freed and the display count starts again.
void cursorReset();

}  // namespace sys::detail
