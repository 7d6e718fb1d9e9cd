// Engine-internal error reporting: a formatted line for the player's log, used
// where a loader or a call refuses bad input and the game goes on.
#pragma once

namespace tev {

// Formats one line (a newline is added) and writes it to the debugger output.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tev
