// The program's log lines (see script_log.h).
#include "script/script_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "TEV.h"
#include "sys/debug_output.h"

namespace adv {
namespace {

// vsnprintf writes at most 2047 characters plus the terminating NUL, so longer lines are cut.
constexpr size_t LineSize = 2048;

std::atomic<AdvLogObserver> g_observer{nullptr};

// Formats into line; false when the format fails.
bool FormatLine(char (&line)[LineSize], const char* format, va_list arguments) {
  // A result of LineSize or more means the text was cut, yet it still counts as formatted. Only a
  // negative result, a format failure, drops the line.
  int length = std::vsnprintf(line, sizeof(line), format, arguments);
  return length >= 0;
}

}  // namespace

void AdvLog(int32_t key, const char* format, ...) {
  char line[LineSize];
  va_list arguments;
  va_start(arguments, format);
  bool formatted = FormatLine(line, format, arguments);
  va_end(arguments);
  if (!formatted) return;
  TevDebugPrintf(key, "", "%s", line);
  // The observer is loaded once per line. The acquire pairs with the release in AdvLogObserverSet.
  if (AdvLogObserver observer = g_observer.load(std::memory_order_acquire)) observer(key, line);
  // Only error-key lines also reach the debugger output, each with a newline appended.
  if (key == LogKeyError) sys::debugOutput(std::string(line) + "\n");
}

void AdvLogObserverSet(AdvLogObserver observer) { g_observer.store(observer, std::memory_order_release); }

void AdvErrorLog(const char* format, ...) {
  char line[LineSize];
  va_list arguments;
  va_start(arguments, format);
  bool formatted = FormatLine(line, format, arguments);
  va_end(arguments);
  if (!formatted) return;
  TevErrorLogPrintf("%s", line);
  sys::debugOutput(std::string(line) + "\n");
}

}  // namespace adv
