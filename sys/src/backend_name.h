// The choice of a service's back end by name, as SDL chooses its drivers: the
// name the caller gives, else the service's environment variable, else "sdl".
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace sys::detail {

inline std::string backendName(std::string_view given, const char* environmentVariable) {
  if (!given.empty()) return std::string(given);
  const char* value = std::getenv(environmentVariable);
  if (value && *value) return value;
  return "sdl";
}

}  // namespace sys::detail
