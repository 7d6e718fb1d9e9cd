// Debug windows and the error log: what engine start-up and shut-down use of
// them. Everything here acts only in debug mode.
#pragma once

#include <cstdint>

namespace tev {

// The debug windows' block of the engine state: the status window, the
// running debug tool task, the state word and the output windows. A
// placeholder until the debug windows are built. (The error log's handle is
// a field of its own further on.)
struct DebugWindowState {};

// Creates the debug status window and places it from "setting.ini".
void DebugStatusWindowCreate();
// Saves the placement of the status window and every output window.
void DebugWindowSaveSettings();
// Removes every output window (menu item, log file, window).
void DebugOutputWindowRemoveAll();
// Destroys the status window.
void DebugStatusWindowDestroy();

// Writes text and CR LF to the error log "log.txt". 1 when written or when
// nothing is to be written (no engine, not debug mode); 0 when the log is not
// open or the write fails. Any thread: one write call per line.
int32_t ErrorLogWrite(const char* text);

}  // namespace tev
