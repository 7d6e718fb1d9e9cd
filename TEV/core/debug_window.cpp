// Debug windows (not built yet: creating, printing to and removing them logs
// once and does nothing) and the error log's line writer.
#include "core/debug_window.h"

#include <string>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "sys/file.h"

namespace tev {

void DebugStatusWindowCreate() { LogNotBuilt("DebugStatusWindowCreate"); }
int32_t DebugWindowCreate(int32_t, const char*, int32_t) {
  LogNotBuilt("TevDebugWindowCreate");
  return 1;
}
void DebugPrint(int32_t, const char*) { LogNotBuilt("TevDebugPrintf"); }
void DebugWindowSaveSettings() { LogNotBuilt("DebugWindowSaveSettings"); }
void DebugOutputWindowRemoveAll() { LogNotBuilt("DebugOutputWindowRemove"); }
void DebugStatusWindowDestroy() { LogNotBuilt("DebugStatusWindowDestroy"); }

int32_t ErrorLogWrite(const char* text) {
  if (!g_system || !g_system->params.debug) return 1;
  if (g_system->errorLog == sys::InvalidFile) return 0;
  std::string line = text ? text : "";
  line += "\r\n";
  return sys::fileWrite(g_system->errorLog, line.data(), line.size()) ? 1 : 0;
}

}  // namespace tev
