// Facts about the running process.
#pragma once
#include <string>

namespace sys {

// Full path of the running executable (operating-system form, UTF-8), empty
// when it cannot be read.
std::string executablePath();
// The folder part of a path (without the trailing separator).
std::string folderOf(const std::string& path);

}  // namespace sys
