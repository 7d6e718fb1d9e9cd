// The backlog (not built yet: clearing logs once; no jump label is ever set).
#include "text/backlog.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvHistoryClear(HistoryLog*) { NOT_AVAILABLE_YET("AdvHistoryClear"); }

void AdvHistoryAppend(HistoryLog*, const char*, int32_t) { NOT_AVAILABLE_YET("AdvHistoryAppend"); }

// Until the backlog keeps its no-history flag, the switch is remembered here.
namespace {
int32_t g_recording = 1;
}  // namespace

void AdvHistoryRecordingSet(HistoryLog*, int32_t on) {
  NOT_AVAILABLE_YET("AdvHistoryRecordingSet");
  g_recording = on ? 1 : 0;
}

int32_t AdvHistoryRecordingIs(const HistoryLog*) { return g_recording; }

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
