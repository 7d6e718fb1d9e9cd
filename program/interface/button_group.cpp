// Button groups (not built yet: no button reacts; the releases log once).
#include "interface/button_group.h"

#include "script/script_log.h"

namespace adv {

int32_t AdvButtonUpdate(ButtonSystem*) {
  AdvLogNotBuilt("AdvButtonUpdate");
  return 0;
}

void AdvButtonReleaseAll(ButtonSystem*) { AdvLogNotBuilt("AdvButtonReleaseAll"); }
void AdvButtonChildLinkClear() { AdvLogNotBuilt("AdvButtonChildLinkClear"); }
void AdvButtonChildCompose() { AdvLogNotBuilt("AdvButtonChildCompose"); }
void AdvButtonTogglePos(ButtonSystem*, int32_t, int32_t, int32_t) { AdvLogNotBuilt("AdvButtonTogglePos"); }

}  // namespace adv
