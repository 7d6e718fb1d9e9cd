// Facts about the running process, and the termination signals it is asked
// to end by.
#pragma once
#include <string>

namespace sys {

// Full path of the running executable (operating-system form, UTF-8), empty
// when it cannot be read.
std::string executablePath();
// The folder part of a path (without the trailing separator).
std::string folderOf(const std::string& path);

// Ends the process with exitCode at once, after flushing standard output and
// error and removing the private temporary folder (temp_folder.h): no static
// destructor or exit handler runs, so a thread still running never meets a
// torn-down object. Files being replaced atomically (file.h) by
// such a thread keep their old contents.
[[noreturn]] void processEnd(int exitCode);

// Termination signals: SIGTERM (a log-out, kill, a service stop), SIGINT
// (Ctrl+C) and SIGHUP (the terminal went). Once caught, the first of them
// only records the request: the program ends in its own time, as a close of
// its window would end it, and its files are written. The handler does
// nothing else (it is async-signal-safe): the waits of the UI thread and of
// the dialogs look at terminationRequested() as they go round. The first
// signal also gives all three back their usual effect, so a second one ends
// the process at once. A signal the process was started with ignored (nohup)
// stays ignored.
//
// Call once, at the start of main, before any thread exists.
void catchTerminationSignals();
// True once a termination signal has arrived or the display was lost. Any
// thread.
bool terminationRequested();
// The number of the first termination signal that arrived, 0 for none.
int terminationSignal();
// What asked the program to end, for the log ("signal 15", "the display's
// connection was lost"); empty while nothing has.
std::string terminationCause();

// The display went away: the connection to the X server broke (a log-out
// where the display ends first, a closed remote session, a restarted X
// server). The system layer then asks nothing more of the display, from any
// thread, and the program closes as for a termination signal: its files are
// written and it ends with exit code 0, as a close of its window would end
// it (sys/src/display_connection.cpp). Any thread.
bool displayLost();

}  // namespace sys
