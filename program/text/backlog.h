// The backlog (HistoryLog with its 128 HistoryEntry lines). Game thread.
#pragma once

#include <cstdint>

#include "text/backlog_state.h"

namespace adv {

// Clears the entries, their count and the no-history flag (script reset).
void AdvHistoryClear(HistoryLog* log);
// The code offset of the line buttons' jump label, 0 when none is set (used
// by the end of a history skip).
uint32_t AdvHistoryLineJump(const HistoryLog* log);

}  // namespace adv
