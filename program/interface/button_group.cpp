// Button groups (not built yet: no button reacts; the releases log once).
#include "interface/button_group.h"

#include "sys/not_available.h"

namespace adv {

int32_t AdvButtonUpdate(ButtonSystem*) {
  NOT_AVAILABLE_YET("AdvButtonUpdate");
  return 0;
}

void AdvButtonReleaseAll(ButtonSystem*) { NOT_AVAILABLE_YET("AdvButtonReleaseAll"); }
void AdvButtonChildLinkClear() { NOT_AVAILABLE_YET("AdvButtonChildLinkClear"); }
void AdvButtonChildCompose() { NOT_AVAILABLE_YET("AdvButtonChildCompose"); }
int32_t AdvButtonSetState(ButtonSystem*, int32_t, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonSetState");
  return 1;
}
int32_t AdvButtonReset(ButtonSystem*, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonReset");
  return 1;
}
int32_t AdvButtonShow(int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonShow");
  return 1;
}
int32_t AdvButtonStyleButton(const ButtonSystem*, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonStyleButton");
  return -1;
}
int32_t AdvButtonHitEnabled(const ButtonSystem*, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonHitEnabled");
  return 0;
}
void AdvButtonTogglePos(ButtonSystem*, int32_t, int32_t, int32_t) { NOT_AVAILABLE_YET("AdvButtonTogglePos"); }

int32_t AdvButtonStyleSetPos(ButtonSystem*, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonStyleSetPos");
  return StyleNone;
}

}  // namespace adv
