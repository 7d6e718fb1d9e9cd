// Engine-internal error lines.
#include "core/error_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sys/debug_output.h"

namespace tev {

void LogError(const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, sizeof(buffer) - 1, format, arguments);
  va_end(arguments);
  // A formatting error (negative length) logs nothing.
  if (length < 0) return;
  // vsnprintf returns the full length, not what fit, so a 1500-byte message is cut to the 1022
  // bytes actually written before the newline.
  std::string line(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof(buffer) - 2));
  line += '\n';
  sys::debugOutput(line);
}

}  // namespace tev
