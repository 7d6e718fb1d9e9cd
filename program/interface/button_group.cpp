// Button groups (not built yet: no button reacts; the releases log once).
#include "interface/button_group.h"

#include "save/save_state.h"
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

// ---- The save-state block: the empty form until this owner is built ----

void AdvButtonStateWrite(SaveState* save, const ButtonSystem*) {
  NOT_AVAILABLE_YET("AdvButtonStateWrite");
  AdvSaveBufferWriteZeros(save, 4 * 4);  // bInit 0 for groups 0 to 3
}

int32_t AdvButtonStateRead(SaveState* save, ScriptContext*, ButtonSystem*) {
  NOT_AVAILABLE_YET("AdvButtonStateRead");
  bool empty = true;
  for (int group = 0; group < 4; ++group) {
    uint32_t init = 0;
    AdvSaveBufferRead(save, &init, sizeof(init));
    if (init != 0) empty = false;
  }
  return empty;
}

int32_t AdvButtonStyleSetPos(ButtonSystem*, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvButtonStyleSetPos");
  return StyleNone;
}

}  // namespace adv
