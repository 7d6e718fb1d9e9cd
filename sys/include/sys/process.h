// Facts about the running process, the ways it ends, and the termination
// signals it is asked to end by.
#pragma once
#include <string>

namespace sys {

// Full path of the running executable (operating-system form, UTF-8), empty
// when it cannot be read.
std::string executablePath();
// The folder part of a path (without the trailing separator).
std::string folderOf(const std::string& path);

// Ends the process with exitCode at once, after flushing standard output and
// error and removing the private temporary folder (temp_folder.h) and the
// temporary files of atomic replacements under way (file.h): no static
// destructor or exit handler runs, so a thread still running never meets a
// torn-down object, and a file being replaced by such a thread keeps its old
// contents.
[[noreturn]] void processEnd(int exitCode);

// Ending at once, when the game cannot close in its own time: a termination
// signal that comes again, the display's loss, the game's window destroyed
// by another program. The program registers, once at its start, what must be
// written first: the game's system files from the copy that the last
// completed frame kept. Null (the default) writes nothing.
//
// endAtOnce logs one line (why, then "the game ends at once"), has the writer
// run once and ends the process with exit code 0 (processEnd). The writer runs
// on a thread of its own, and is waited for a few seconds at most: the caller
// may be inside Xlib's handlers, or hold a lock the writer would wait for, so
// the writer must make no X call itself. Only the first call acts; a call from
// another thread meanwhile waits for the end for good. Any thread; makes no X
// call.
//
// From the moment the first call begins, the game is held where it stands:
// the thread that ends and the writer's thread are the end's own, and every
// other thread that comes to holdWhenEndingAtOnce waits there for the
// process's end. The game calls it where it would go on (at each frame,
// before each script command), and so does every call of this layer that
// writes a file (file.h, temp_folder.h, user_folders.h), on its way in and on
// its way out: no file of the game's but the writer's is written once the end
// has begun, and no caller acts on the result of a write that was under way
// then. The end then removes the private temporary folder whatever the held
// threads had of it (temp_folder.h).
using EndAtOnceWriter = void (*)();
void setEndAtOnceWriter(EndAtOnceWriter writer);
[[noreturn]] void endAtOnce(const char* why);
// Waits for the process's end for good once an end at once has begun, unless
// the calling thread is the end's own; else returns at once (one atomic load).
// The caller must hold no lock the end's writer takes. Any thread.
void holdWhenEndingAtOnce();
// True once an end at once has begun. Any thread.
bool endingAtOnce();

// Termination signals: SIGTERM (a log-out, kill, a service stop), SIGINT
// (Ctrl+C) and SIGHUP (the terminal went). The first of them only records the
// request: the program ends in its own time, as a close of its window would
// end it, and its files are written; the waits of the UI thread and of the
// dialogs look at terminationRequested() as they go round. Signals within a
// second of the first belong to the same request (a log-out sends SIGTERM and
// SIGHUP together). One that comes later (a person who presses Ctrl+C again)
// ends the game at once (endAtOnce): the system files of the last completed
// frame are written, and the process ends with exit code 0. The handler stays
// in place for the whole run and only records the signal (it is
// async-signal-safe); a thread of this layer acts on it. A signal the process
// was started with ignored (nohup) stays ignored. Programs started later get
// the usual effect of each signal back (exec resets caught signals; a child
// forked without exec, such as SDL's message box, ends by the signal as a
// program without the handler would).
//
// SIGPIPE is caught too, and does nothing: a write to a connection whose
// other end has gone fails with EPIPE, so that a killed X connection ends the
// game as the display's loss does (endAtOnce) instead of ending the process
// where it stands, with nothing written.
//
// Call once, at the start of main, before any thread exists.
void catchTerminationSignals();
// True once a termination signal has arrived. Any thread.
bool terminationRequested();
// The number of the first termination signal that arrived, 0 for none.
int terminationSignal();
// What asked the program to end, for the log ("signal 15"); empty while
// nothing has.
std::string terminationCause();

}  // namespace sys
