// The mark of a call into something not built yet, shared by the engine and
// the game program. NOT_AVAILABLE_YET("name") writes "name: not available
// yet" to the debugger output the first time its call site runs and nothing
// after that: one relaxed atomic load per call, no lock and no allocation
// once it has logged. `grep -rn NOT_AVAILABLE_YET` lists what is left to build.
//
// Any thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "sys/debug_output.h"

namespace sys {

// Writes "<name>: not available yet" and a newline to the debugger output.
inline void logNotAvailable(std::string_view name) {
  std::string line(name);
  line += ": not available yet\n";
  debugOutput(line);
}

}  // namespace sys

// The flag is constant-initialised, so the call site needs no guarded static
// initialisation; exchange lets exactly one thread write the line.
#define NOT_AVAILABLE_YET(name)                                                              \
  do {                                                                                       \
    static std::atomic<bool> notAvailableLogged{false};                                      \
    if (!notAvailableLogged.load(std::memory_order_relaxed) &&                               \
        !notAvailableLogged.exchange(true, std::memory_order_relaxed))                       \
      ::sys::logNotAvailable(name);                                                          \
  } while (false)
