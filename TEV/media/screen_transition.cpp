// The full-screen transition (not built yet: no transition ever runs and the
// capture image is not made).
#include "screen_transition.h"

#include "core/error_report.h"

namespace tev {

void ScreenEffectReset() { LogNotBuilt("ScreenEffectReset"); }
bool ScreenEffectCaptureCreate() {
  LogNotBuilt("ScreenEffectCaptureCreate");
  return true;
}
void ScreenEffectCaptureRelease() { LogNotBuilt("ScreenEffectCaptureRelease"); }
bool ScreenEffectIsRunning() { return false; }

}  // namespace tev
