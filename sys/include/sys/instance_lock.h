// One running instance per product: an advisory lock on a file in the runtime
// folder named after the product. The lock belongs to the open descriptor, so
// it ends with the process however the process ends. UI thread at start-up
// and shut-down.
#pragma once

#include <string_view>

namespace sys {

enum class InstanceLockResult { Acquired, HeldElsewhere, Unavailable };

// Takes the product's lock without waiting. Acquired stores the lock's handle
// through handle; HeldElsewhere when another process holds it; Unavailable
// when the lock file cannot be made (the caller runs without the lock).
InstanceLockResult instanceLockAcquire(std::string_view productName, int* handle);
// Releases a lock taken with instanceLockAcquire (-1 is ignored).
void instanceLockRelease(int handle);

}  // namespace sys
