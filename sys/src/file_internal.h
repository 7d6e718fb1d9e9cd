// Links between the file part of the system layer and the parts that read
// files of the operating system's own naming (the user-dirs file), and the
// end of the process (process.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

namespace sys::detail {

// Opens an operating-system path with the open flags in mode when it holds a
// regular file, without blocking on anything else; the descriptor, or -1
// with errno set (ENOENT for a name that holds something else). The opened
// file's status goes to *info when given.
int openRegular(const std::string& osPath, int mode, struct stat* info = nullptr);

// Removes the temporary files of this process's atomic replacements that are
// under way (writeFileAtomic), so that an end of the process in the middle of
// one leaves the old file whole and nothing beside it. Called as the process
// ends (processEnd); takes no lock.
void removeAtomicWritesUnderWay();

}  // namespace sys::detail
