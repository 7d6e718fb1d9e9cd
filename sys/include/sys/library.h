// Shared libraries loaded from checked files, in steps.
//
// Checked: every object of a load (the libraries asked for and everything
// they need) is looked for where the dynamic loader would look, and the file
// found is read through one descriptor and checked before anything maps it:
// an ELF object of this process's class and machine whose program headers,
// loadable segments and dynamic section all lie inside the file. A damaged
// object (a truncated copy, one that is no object at all) would otherwise
// crash the process while the loader maps and relocates it (SIGBUS on a page
// past the file's end); found anywhere in the load, it refuses the whole load
// before any of it is mapped. Each object is then mapped by its own path,
// after the objects it needs, so that a dependant's need is met by the
// object already loaded (its own name, DT_SONAME) and no look-up by name can
// bring in another file; just before it is mapped the path must still name
// the very file that was checked, unchanged (the descriptor holds that file
// until then). What the loader maps after that is the kernel's: a file cut
// short in place while mapped is beyond any check.
//
// In steps: the dynamic loader holds one lock of the process for the whole
// of a dlopen, the objects a library needs included, and every other thread
// that binds a symbol (dlsym, a new thread's first reach into a loaded
// library's thread-local data) waits for that lock. A library that needs a
// hundred objects would stop those threads for all of its load; loaded one
// object at a time, each after the objects it needs, it stops them for one
// object at most.
//
// Any thread; the loader's own lock orders the steps with everything else.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// What a shared object's dynamic section names: the objects it needs
// (DT_NEEDED, in order) and its run path (DT_RUNPATH, else DT_RPATH; the
// loader looks in the old kind before the library path, in the new after
// it).
struct SharedObjectNeeds {
  std::vector<std::string> needed;
  std::string runPath;
  bool runPathFirst = false;  // an old-style run path (DT_RPATH)
};

// What a file is to the dynamic loader of this process: an object it maps
// (Usable); an ELF object of another class or machine, which it passes over
// for the next one its search finds (OtherKind); or a file it would take and
// fail on, or crash in (Damaged).
enum class SharedObjectKind { Usable, OtherKind, Damaged };

// Checks the file at path (see above) and reads the needs of a usable one;
// why, when given, says what is wrong with a damaged one. Reads only the
// headers and the dynamic section's strings, each bounded by the file and by
// sizes no real object reaches. A file that cannot be opened is Damaged.
SharedObjectKind checkSharedObject(const std::string& path, SharedObjectNeeds* needs, std::string* why = nullptr);

// The objects of a load of the named libraries, as paths in load order: each
// after the objects it needs, the named libraries among them. Each is looked
// for where the dynamic loader looks (a named library in the program's
// folders, its run path among them; a need in the library path, the run path
// of the object that needs it and the system's folders) and the first usable
// one is taken;
// one already loaded, or not found there, is left out (the dynamic loader
// looks for it as usual). damage, when not empty, says which object the
// loader would take is damaged, and the order is empty.
struct SharedObjectOrder {
  std::vector<std::string> paths;
  std::string damage;
};
SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames);
// The same looking in the given folders in place of the program's and the
// system's, with no library path.
SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames,
                                        const std::vector<std::string>& searchFolders);

// Loads the objects of sharedObjectLoadOrder one by one from their checked
// files, pausing a moment after each so that a thread waiting for the
// loader's lock gets it, and returns the named libraries' handles in the
// order of the names. An object that does not load alone (one that uses
// symbols of objects it does not name) is passed over: its dependant's load
// brings it in as usual. Every object stays loaded for the rest of the
// process, also after a failure.
//
// Empty, with why, when the load cannot be made: a damaged object, a file
// changed since it was checked, or a library the dynamic loader cannot load
// (its own message).
//
// holdBack, when given, is asked before each step: while it says so, the
// step waits (asking again every quarter of a millisecond), for at most
// longestHold; so a load beside other work can keep to that work's idle
// moments.
std::vector<void*> loadSharedLibraries(const std::vector<std::string>& libraryNames, std::string* why,
                                       const std::function<bool()>& holdBack = {},
                                       std::chrono::milliseconds longestHold = std::chrono::milliseconds(0));

}  // namespace sys
