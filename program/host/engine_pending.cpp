// Bodies of the engine exports that the engine does not have yet (see
// engine_pending.h). Each logs once and does nothing else.
#include "host/engine_pending.h"

#include "host/script_log.h"

namespace adv {

int32_t TevDebugPrintf(int32_t, const char*, const char*, ...) {
  AdvLogNotBuilt("TevDebugPrintf");
  return 1;
}

int32_t TevErrorLogPrintf(const char*, ...) {
  AdvLogNotBuilt("TevErrorLogPrintf");
  return 1;
}

int32_t TevDebugSetData(int32_t, int32_t**, int32_t) {
  AdvLogNotBuilt("TevDebugSetData");
  return 0;
}

int32_t TevDebugSetEBP(int32_t*) {
  AdvLogNotBuilt("TevDebugSetEBP");
  return 0;
}

int32_t TevDebugSetESP(int32_t*) {
  AdvLogNotBuilt("TevDebugSetESP");
  return 0;
}

int32_t TevDebugWindowCreate(int32_t, const char*, int32_t) {
  AdvLogNotBuilt("TevDebugWindowCreate");
  return 0;
}

void TevEffectEnable(int32_t) { AdvLogNotBuilt("TevEffectEnable"); }

void TevCursorSetAutoHideTime(int32_t) { AdvLogNotBuilt("TevCursorSetAutoHideTime"); }

int32_t TevDisableChangeWindowMode(int32_t flag) {
  AdvLogNotBuilt("TevDisableChangeWindowMode");
  return flag;
}

int32_t TevSoundSetPrimaryVolume(int32_t) {
  AdvLogNotBuilt("TevSoundSetPrimaryVolume");
  return 1;
}

int32_t TevSoundSetVolume(int32_t, int32_t) {
  AdvLogNotBuilt("TevSoundSetVolume");
  return 1;
}

int32_t TevEndUpdate() {
  AdvLogNotBuilt("TevEndUpdate");
  return 1;
}

// No transition runs until the transitions exist.
int32_t TevEffectIs() {
  AdvLogNotBuilt("TevEffectIs");
  return 0;
}

int32_t TevEffectEnableIs() {
  AdvLogNotBuilt("TevEffectEnableIs");
  return 1;
}

}  // namespace adv
