// Choices (not built yet: the release logs once).
#include "interface/select.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvSelectRelease(SelectState*) { NOT_AVAILABLE_YET("AdvSelectRelease"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvSelectStateWrite(SaveState* save, const SelectState*) {
  NOT_AVAILABLE_YET("AdvSelectStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockChoices);
}

int32_t AdvSelectStateRead(SaveState* save, SelectState*) {
  NOT_AVAILABLE_YET("AdvSelectStateRead");
  AdvSaveBufferSkip(save, SaveBlockChoices);
  return 1;
}

}  // namespace adv
