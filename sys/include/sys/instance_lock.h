// One running instance per product: an advisory lock on a file in the runtime
// folder named after the product, and one on a file in the save folder, which
// two copies started from different sessions (each with its own runtime
// folder) share. A lock belongs to the open descriptor, so it ends with the
// process however the process ends. UI thread at start-up and shut-down.
#pragma once

#include <string_view>

namespace sys {

enum class InstanceLockResult { Acquired, HeldElsewhere, Unavailable };

// Takes the product's lock without waiting. Acquired stores the lock's handle
// through handle; HeldElsewhere when another process holds it; Unavailable
// when the lock file cannot be made (the caller runs without the lock).
InstanceLockResult instanceLockAcquire(std::string_view productName, int* handle);

// The lock file of a save folder: hidden, empty, and no name the game's own
// files take (it does not end in ".dat" or ".jpg", so the clean-up of the
// save folder leaves it). It stays after the run.
inline constexpr std::string_view FolderLockName = ".instance.lock";
// Takes the lock on FolderLockName inside the folder (a game path) without
// waiting, with the same results as instanceLockAcquire. It is a whole-file
// lock that a process can take on a file it may only read, so copies run by
// different users of one shared save folder meet on it too.
InstanceLockResult instanceLockAcquireInFolder(std::string_view folderGamePath, int* handle);

// Releases a lock taken with either (-1 is ignored).
void instanceLockRelease(int handle);

}  // namespace sys
