// Debug windows and the error log. Built: the error log's line writer. Not
// built yet: the status and output windows and the exported output calls,
// which log once that they are not available and return what keeps their
// callers going (the program writes its command history and errors through
// TevDebugPrintf and TevErrorLogPrintf).
#include "core/debug_window.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "TEV.h"
#include "core/engine_state.h"
#include "sys/debug_output.h"
#include "sys/file.h"
#include "sys/not_available.h"

namespace tev {

void DebugStatusWindowCreate() { NOT_AVAILABLE_YET("DebugStatusWindowCreate"); }
void DebugWindowSaveSettings() { NOT_AVAILABLE_YET("DebugWindowSaveSettings"); }
void DebugOutputWindowRemoveAll() { NOT_AVAILABLE_YET("DebugOutputWindowRemove"); }
void DebugStatusWindowDestroy() { NOT_AVAILABLE_YET("DebugStatusWindowDestroy"); }

int32_t ErrorLogWrite(const char* text) {
  if (!g_system || !g_system->params.debug) return 1;
  if (g_system->errorLog == sys::InvalidFile) return 0;
  std::string line = text ? text : "";
  line += "\r\n";
  return sys::fileWrite(g_system->errorLog, line.data(), line.size()) ? 1 : 0;
}

}  // namespace tev

extern "C" {

TEVAPI int32_t TevDebugWindowCreate(int32_t, const char*, int32_t) {
  NOT_AVAILABLE_YET("TevDebugWindowCreate");
  return 0;
}

TEVAPI int32_t TevDebugPrintf(int32_t, const char*, const char*, ...) {
  NOT_AVAILABLE_YET("TevDebugPrintf");
  return 1;
}

TEVAPI int32_t TevDebugSetData(int32_t, int32_t**, int32_t) {
  NOT_AVAILABLE_YET("TevDebugSetData");
  return 0;
}

TEVAPI int32_t TevDebugSetEBP(int32_t*) {
  NOT_AVAILABLE_YET("TevDebugSetEBP");
  return 0;
}

TEVAPI int32_t TevDebugSetESP(int32_t*) {
  NOT_AVAILABLE_YET("TevDebugSetESP");
  return 0;
}

TEVAPI int32_t TevEndUpdate(void) {
  NOT_AVAILABLE_YET("TevEndUpdate");
  return 1;
}

TEVAPI int32_t TevErrorLogPrintf(const char*, ...) {
  NOT_AVAILABLE_YET("TevErrorLogPrintf");
  return 1;
}

TEVAPI int32_t TevErrorLogPrintfBasic(const char* format, ...) {
  if (!format) return 0;
  char line[1044];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // Until the debug windows show the log, the debugger output shows the line.
  sys::debugOutput(std::string(line) + "\n");
  return tev::ErrorLogWrite(line);
}

}  // extern "C"
