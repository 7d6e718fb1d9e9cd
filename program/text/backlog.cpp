// The backlog (not built yet: clearing logs once; no jump label is ever set).
#include "text/backlog.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvHistoryClear(HistoryLog*) { NOT_AVAILABLE_YET("AdvHistoryClear"); }

void AdvHistoryAppend(HistoryLog*, const char*, int32_t) { NOT_AVAILABLE_YET("AdvHistoryAppend"); }

uint32_t AdvHistoryLineJump(const HistoryLog*) {
  NOT_AVAILABLE_YET("AdvHistoryLineJump");
  return 0;
}

// ---- The save-state block: the empty form until this owner is built ----

void AdvHistoryStateWrite(SaveState* save, const HistoryLog*) {
  NOT_AVAILABLE_YET("AdvHistoryStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockBacklog);
}

int32_t AdvHistoryStateRead(SaveState* save, HistoryLog*) {
  NOT_AVAILABLE_YET("AdvHistoryStateRead");
  AdvSaveBufferSkip(save, SaveBlockBacklog);
  return 1;
}

}  // namespace adv
