// Links between the file part of the system layer and the parts that read
// files of the operating system's own naming (the user-dirs file), and the
// end of the process (process.cpp).
#pragma once

#include <sys/stat.h>

#include <string>

#include "sys/process.h"

namespace sys::detail {

// Held for the life of a call of this layer that writes a file (applies:
// false for a call that turns out to write nothing): once an end at once has
// begun, the calling thread is held on its way in, and on its way out when
// the write was under way then (holdWhenEndingAtOnce). Construct it before
// taking any lock, so that no thread is held with one.
class WriteGate {
 public:
  explicit WriteGate(bool applies = true) : applies_(applies) {
    if (applies_) holdWhenEndingAtOnce();
  }
  ~WriteGate() {
    if (applies_) holdWhenEndingAtOnce();
  }
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

 private:
  bool applies_;
};

// Opens an operating-system path with the open flags in mode when it holds a
// regular file, without blocking on anything else; the descriptor, or -1
// with errno set (ENOENT for a name that holds something else). The opened
// file's status goes to *info when given.
int openRegular(const std::string& osPath, int mode, struct stat* info = nullptr);

// Removes the temporary files of this process's atomic replacements that are
// under way (writeFileAtomic), so that an end of the process in the middle of
// one leaves the old file whole and nothing beside it, and makes every later
// one fail before it creates anything. Called as the process ends
// (processEnd); waits a moment at most for a write that is creating its file.
void removeAtomicWritesUnderWay();

}  // namespace sys::detail
