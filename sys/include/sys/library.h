// Shared libraries loaded in steps. The dynamic loader holds one lock of the
// process for the whole of a dlopen, the objects a library needs included,
// and every other thread that binds a symbol (dlsym, a new thread's first
// reach into a loaded library's thread-local data) waits for that lock. A
// library that needs a hundred objects would stop those threads for all of
// its load; loaded one object at a time, each after the objects it needs,
// it stops them for one object at most.
//
// Any thread; the loader's own lock orders the steps with everything else.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// What a shared object's dynamic section names: the objects it needs
// (DT_NEEDED, in order) and its run path (DT_RUNPATH, else DT_RPATH).
struct SharedObjectNeeds {
  std::vector<std::string> needed;
  std::string runPath;
};

// Reads the needs of the shared object at path (an ELF object of this
// machine's kind); false when the file is none or its dynamic section lies
// outside it. Reads only the headers and the dynamic section's strings, each
// bounded by the file and by sizes no real object reaches.
bool readSharedObjectNeeds(const std::string& path, SharedObjectNeeds* needs);

// The objects the named libraries need, and what those need in turn, as
// paths in load order: each after the objects it needs. Each is looked for
// where the dynamic loader looks (the run path of the object that needs it,
// then the loader's search folders); one already loaded, not found there, or
// not readable is left out, and so are the named libraries themselves.
std::vector<std::string> sharedObjectLoadOrder(const std::vector<std::string>& libraryNames);
// The same looking in the given folders in place of the loader's.
std::vector<std::string> sharedObjectLoadOrder(const std::vector<std::string>& libraryNames,
                                               const std::vector<std::string>& searchFolders);

// Loads the objects of sharedObjectLoadOrder one by one, pausing a moment
// after each so that a thread waiting for the loader's lock gets it. An
// object that does not load alone is passed over: loading its dependant
// (the caller's dlopen of the named libraries) brings it in as usual. The
// objects stay loaded for the rest of the process.
//
// holdBack, when given, is asked before each step: while it says so, the
// step waits (asking again every quarter of a millisecond), for at most
// longestHold; so a load beside other work can keep to that work's idle
// moments.
void loadNeededObjectsInSteps(const std::vector<std::string>& libraryNames,
                              const std::function<bool()>& holdBack = {},
                              std::chrono::milliseconds longestHold = std::chrono::milliseconds(0));

}  // namespace sys
