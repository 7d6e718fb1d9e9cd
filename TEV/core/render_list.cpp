// Render object, render lists and the frame render (not built yet: there is
// never an active render object, so the lock functions report the missing
// object and nothing is drawn).
#include "render_list.h"

#include "error_report.h"
#include "sys/error.h"

namespace tev {
namespace {

int32_t NoActiveRender() {
  sys::setLastError(sys::ErrorInvalidHandle);
  return 0;
}

}  // namespace

void RenderListResort(TevRenderNode*, int32_t) { LogNotBuilt("RenderListResort"); }
int32_t RenderListRemove(void*, void*) {
  LogNotBuilt("RenderListRemove");
  return 0;
}
int32_t RenderListRemoveLocked(void*, void*) {
  LogNotBuilt("RenderListRemoveLocked");
  return 0;
}
int32_t RenderFrame() { return NoActiveRender(); }

}  // namespace tev

using tev::LogNotBuilt;
using tev::NoActiveRender;

extern "C" {

TEVAPI TevRender* TevRenderInit(void) {
  LogNotBuilt("TevRenderInit");
  return nullptr;
}
TEVAPI int32_t TevRenderUninit(TevRender*) { return 1; }
TEVAPI void TevRenderSetActive(TevRender*) { LogNotBuilt("TevRenderSetActive"); }
TEVAPI TevRender* TevRenderGetActive(void) { return nullptr; }
TEVAPI TevRender* TevGetRender(void) { return nullptr; }
TEVAPI TevRenderNode* TevRenderInsert(void*, void*, RenderCallback, int32_t) {
  LogNotBuilt("TevRenderInsert");
  return nullptr;
}
TEVAPI TevRenderNode* TevRenderInsertNext(void*, void*, RenderCallback, int32_t, void*) {
  LogNotBuilt("TevRenderInsertNext");
  return nullptr;
}
TEVAPI void TevTargetRenderListClear(void) {}
TEVAPI void TevTargetRenderListAdd(intptr_t) { LogNotBuilt("TevTargetRenderListAdd"); }
TEVAPI int32_t TevTargetRenderListDraw(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderLockEnter(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderLockLeave(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderLockIsBusy(void) { return 1; }
TEVAPI int32_t TevRenderLockWait(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderLock(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderUnlock(void) { return NoActiveRender(); }
TEVAPI int32_t TevRenderMainLock(int32_t) { return NoActiveRender(); }
TEVAPI int32_t TevRenderGetState(void) { return -1; }

}  // extern "C"
