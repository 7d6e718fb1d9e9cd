// Engine exports not built yet (see engine_pending.h): each logs once and
// does nothing; no animation is ever made.
#include "shell/engine_pending.h"

#include "sys/not_available.h"

extern "C" {

TaskRecord* TevAnimation(SpriteRecord*, int32_t, int32_t) {
  NOT_AVAILABLE_YET("TevAnimation");
  return nullptr;
}
int32_t TevAnimationReset(TaskRecord*) {
  NOT_AVAILABLE_YET("TevAnimationReset");
  return 1;
}
int32_t TevAnimationGetTime(TaskRecord*) {
  NOT_AVAILABLE_YET("TevAnimationGetTime");
  return 0;
}
int32_t TevAnimationSetTime(TaskRecord*, int32_t) {
  NOT_AVAILABLE_YET("TevAnimationSetTime");
  return 1;
}
int32_t TevAnimationRelease(TaskRecord* task) {
  NOT_AVAILABLE_YET("TevAnimationRelease");
  return task ? 1 : 0;
}

}  // extern "C"
