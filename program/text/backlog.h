// The backlog (HistoryLog with its 128 HistoryEntry lines). Game thread.
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "text/backlog_state.h"

namespace adv {

// Clears the entries, their count and the no-history flag (script reset).
void AdvHistoryClear(HistoryLog* log);
// The code offset of the line buttons' jump label, 0 when none is set (used
// by the end of a history skip).
uint32_t AdvHistoryLineJump(const HistoryLog* log);
// Writes into the backlog (nothing while the no-history flag is set): kind 1
// the name into entry 0 (null: the no-name code), 2 the text, 3 the voice, 4
// a new line, 5 a commit at the last program counter, 6 a commit at the
// snapshot position.
void AdvHistoryAppend(HistoryLog* log, const char* text, int32_t kind);
// Backlog recording on (1) or off (0): the no-history flag's inverse
// (enable_history, and the display commands that write no backlog line).
void AdvHistoryRecordingSet(HistoryLog* log, int32_t on);
// 1 while messages are recorded.
int32_t AdvHistoryRecordingIs(const HistoryLog* log);

// ---- The save-state block ----
// The backlog block of the save state: u32 count, then the 128 entries
// (62,976 bytes).
void AdvHistoryStateWrite(SaveState* save, const HistoryLog* log);
int32_t AdvHistoryStateRead(SaveState* save, HistoryLog* log);

}  // namespace adv
