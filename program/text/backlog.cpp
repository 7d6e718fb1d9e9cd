// The backlog (not built yet: clearing logs once; no jump label is ever set).
#include "text/backlog.h"

#include "script/script_log.h"

namespace adv {

void AdvHistoryClear(HistoryLog*) { AdvLogNotBuilt("AdvHistoryClear"); }

uint32_t AdvHistoryLineJump(const HistoryLog*) {
  AdvLogNotBuilt("AdvHistoryLineJump");
  return 0;
}

}  // namespace adv
