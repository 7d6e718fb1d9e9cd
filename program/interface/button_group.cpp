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
void AdvButtonTogglePos(ButtonSystem*, int32_t, int32_t, int32_t) { NOT_AVAILABLE_YET("AdvButtonTogglePos"); }

int32_t AdvButtonStyleSetPos(ButtonSystem*, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonStyleSetPos");
  return StyleNone;
}

}  // namespace adv
