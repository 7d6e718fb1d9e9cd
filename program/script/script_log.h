// The program's log lines. Command traces go to the debug window with key 10
// (the command history), errors to key 0; both appear only in the engine's
// debug mode. Error lines (key 0) are also written to the debugger output, so
// that refused input is reported in every build. Any thread.
#pragma once

#include <cstdint>

namespace adv {

inline constexpr int32_t LogKeyError = 0;     // the engine's "system" window
inline constexpr int32_t LogKeyCommand = 10;  // the command history

// Formats one line for the debug window with that key (printf conventions;
// a line is cut at 2048 bytes).
void AdvLog(int32_t key, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Tests watch every formatted line (key and text) through an observer, since
// the debug windows show nothing outside debug mode; null removes it.
using AdvLogObserver = void (*)(int32_t key, const char* line);
void AdvLogObserverSet(AdvLogObserver observer);

// Formats one line for the error log file.
void AdvErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace adv
