// Shared libraries loaded in steps, from the files the dynamic loader itself
// takes.
//
// The files: a throwaway process (dll/trial_load, with the audit module
// dll/trial_load_audit.so) has the dynamic loader look for and map every
// object of the load (the libraries asked for and everything they need) as
// this process's loader would, from the same folders with the same
// environment, and reports each file it tries and each object it maps, with
// the objects it needs. It relocates nothing and runs nothing of them. A
// damaged object (a truncated copy, one that is no object at all) found
// first would crash a process that maps it (SIGBUS on a page past the file's
// end): it crashes the trial, or the audit module finds its segments running
// past its file, and the load is refused before anything of it is mapped
// here. Each object is then loaded here by the path the trial reported, after
// the objects it needs, so that a dependant's need is met by the object
// already loaded and no look-up by name can bring in another file; just
// before it is loaded the path must still name the very file the trial
// mapped, unchanged. What the loader maps after that is the kernel's: a file
// cut short in place while mapped is beyond any check.
//
// In steps: the dynamic loader holds one lock of the process for the whole
// of a dlopen, the objects a library needs included, and every other thread
// that binds a symbol (dlsym, a new thread's first reach into a loaded
// library's thread-local data) waits for that lock. A library that needs a
// hundred objects would stop those threads for all of its load; loaded one
// object at a time, each after the objects it needs, it stops them for one
// object at most.
//
// The trial has a bound in wall time (TrialTimeLimit), counted from its start
// whatever it writes meanwhile: one that has not ended by then is ended, with
// every process it started (it runs in a process group of its own, which is
// also ended as soon as the trial itself ends), and the load is refused.
//
// Any thread; the loader's own lock orders the steps with everything else.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// The trial maps a hundred objects in a few milliseconds; one still running
// after this long never ends.
constexpr std::chrono::seconds TrialTimeLimit{3};

// Opens the shared library at path as dlopen(path, mode) would, except that
// no part of the path is read as one of the dynamic loader's tokens ($ORIGIN,
// $LIB, $PLATFORM, also spelt ${ORIGIN} and so on), which dlopen expands in
// any name it is given: a game's folder may be named anything. The file's
// name itself holds no such token. Null on failure, dlerror() saying why.
void* openLibraryFile(const std::string& path, int mode);

// The objects of a load of the named libraries, as paths in load order: each
// after the objects it needs, the named libraries among them, as the trial
// found them. One this process has loaded already (by its file's name or
// its own name) is left out. damage, when not empty, says why the load
// cannot be made (the damaged object the loader would take, a library or
// need not found, a trial that could not be run), and the order is empty.
struct SharedObjectOrder {
  std::vector<std::string> paths;
  std::string damage;
};
SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames);

// Loads the objects of sharedObjectLoadOrder one by one from the files the
// trial found, pausing a moment after each so that a thread waiting for the
// loader's lock gets it, and returns the named libraries' handles in the
// order of the names. An object that does not load alone (one that uses
// symbols of objects it does not name) is passed over: its dependant's load
// brings it in as usual. Every object stays loaded for the rest of the
// process, also after a failure.
//
// Empty, with why, when the load cannot be made: what sharedObjectLoadOrder
// gives as damage, a file changed since the trial mapped it, or a library
// the dynamic loader cannot load (its own message).
//
// holdBack, when given, is asked before each step: while it says so, the
// step waits (asking again every quarter of a millisecond), for at most
// longestHold; so a load beside other work can keep to that work's idle
// moments.
//
// giveUp, when given, is asked as the load goes, at least every ten
// milliseconds and before each step: once it says so, the trial is ended and
// no further object is loaded; the result is empty, why "the load was given
// up".
std::vector<void*> loadSharedLibraries(const std::vector<std::string>& libraryNames, std::string* why,
                                       const std::function<bool()>& holdBack = {},
                                       std::chrono::milliseconds longestHold = std::chrono::milliseconds(0),
                                       const std::function<bool()>& giveUp = {});

}  // namespace sys
