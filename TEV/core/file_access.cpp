// File access through search folders and pack archives (not built yet: every
// call logs once and finds nothing).
#include "file_access.h"

#include "error_report.h"

namespace tev {

const char* ProgramFolder() { return ""; }

}  // namespace tev

using tev::LogNotBuilt;

extern "C" {

TEVAPI TevFileHandle TevFileCreateEx(const char*, uint32_t, uint32_t, uint32_t, uint32_t, TevFileInfo* info) {
  LogNotBuilt("TevFileCreateEx");
  if (info) *info = {};
  return TEV_INVALID_FILE_HANDLE;
}
TEVAPI TevFileHandle TevFileCreate(const char* path, TevFileInfo* info) {
  return TevFileCreateEx(path, 0, 0, 0, 0, info);
}
TEVAPI int32_t TevFileSetFilePointer(TevFileHandle, int32_t, int32_t, int32_t, uint32_t) {
  LogNotBuilt("TevFileSetFilePointer");
  return 1;
}
TEVAPI int32_t TevFileGetFullPath(char*, int32_t, const char*) {
  LogNotBuilt("TevFileGetFullPath");
  return 0;
}
TEVAPI int32_t TevSystemPathInit(void) {
  LogNotBuilt("TevSystemPathInit");
  return 0;
}
TEVAPI int32_t TevSystemPathSet(const char*) {
  LogNotBuilt("TevSystemPathSet");
  return 0;
}
TEVAPI int32_t TevSystemPathClear(void) {
  LogNotBuilt("TevSystemPathClear");
  return 0;
}
TEVAPI int32_t TevSystemPathUninit(void) {
  LogNotBuilt("TevSystemPathUninit");
  return 0;
}
TEVAPI int32_t TevSaveScreenShot(void) { return 0; }

}  // extern "C"
