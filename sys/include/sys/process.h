// Facts about the running process.
#pragma once
#include <string>

namespace sys {

// Full path of the running executable (operating-system form, UTF-8), empty
// when it cannot be read.
std::string executablePath();
// The folder part of a path (without the trailing separator).
std::string folderOf(const std::string& path);

// Ends the process with exitCode at once, after flushing standard output and
// error: no static destructor or exit handler runs, so a thread still running
// never meets a torn-down object. Files being replaced atomically (file.h) by
// such a thread keep their old contents.
[[noreturn]] void processEnd(int exitCode);

}  // namespace sys
