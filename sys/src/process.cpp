// Process facts from /proc.
#include "sys/process.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace sys {

std::string executablePath() {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void processEnd(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace sys
