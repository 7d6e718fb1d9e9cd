// ActionState: the action engine's block of ScriptContext (the active set,
// the clear and stop flags, the 16 action sets, their pushed copy and the
// sync-wait words).
//
// A set holds 60 sections that run side by side; the lines of one section run
// one after the other. A set is empty when all its bytes are zero; clearing a
// set zero-fills it. The timed objects of the lines in progress (lpCurrent)
// are heap blocks of the action types; the save state stores a section as
// StoredActionSection, with that pointer written as 0.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

inline constexpr int32_t ActionSetCount = 16;
inline constexpr int32_t ActionSectionCount = 60;
inline constexpr int32_t ActionLineCount = 120;
inline constexpr int32_t ActionParamCount = 16;

// One timed change (72 bytes, stored whole).
struct ActionLine {
  int32_t param[ActionParamCount];  // word 0: mostly the layer-object pool index
  uint32_t nType;                   // action type 0-27
  uint32_t dwTime;                  // ms
};
static_assert(sizeof(ActionLine) == 72);

// The lines of one section, in the running program.
struct ActionSection {
  int32_t nLines;    // 0-120
  void* lpCurrent;   // the timed object of the line in progress, null none
  ActionLine line[ActionLineCount];
};

// A section as the save state stores it (8,648 bytes, little-endian):
// lpCurrent is written as 0 and ignored when read.
struct StoredActionSection {
  int32_t nLines;
  uint32_t lpCurrent;
  ActionLine line[ActionLineCount];
};
static_assert(sizeof(StoredActionSection) == 8648);
static_assert(offsetof(StoredActionSection, line) == 8);

// Where one section stands in the running set.
struct ActionRun {
  uint32_t bStarted;   // the current line has been started
  uint32_t dwEndTime;  // its scheduled end, ms after dwStartTime
  int32_t nLine;       // the current line
};

enum ActionMode : int32_t {
  ActionModeNone = 0,
  ActionModeRun = 1,      // runs for nCount ms
  ActionModeSyncRun = 2,  // the same, with the script held until it ends
  ActionModeLoop = 3,     // nCount passes, -1 endless
};

struct ActionSet {
  uint32_t bRun;
  uint32_t bPassEnd;  // 1 for the frame a run-once set ends or a loop pass completes
  int32_t nLastSection;
  uint32_t dwReserved;
  uint32_t dwStartTime;  // the start, or the start of the current loop pass
  int32_t nCount;        // ms (modes 1, 2) or passes still to run (mode 3)
  int32_t nMode;         // ActionMode
  ActionRun run[ActionSectionCount];
  ActionSection section[ActionSectionCount];
};

struct ActionState {
  int32_t nActive;  // the set the line-adding commands fill
  uint32_t bClear[ActionSetCount];  // cleared by the next AdvActionClearReserve
  uint32_t bStop[ActionSetCount];   // clearing stops the lines where they are
  ActionSet set[ActionSetCount];
  int32_t nPushed;       // the set the pushed copy came from
  ActionSet* lpPushed;   // action_push's copy (TevMemoryAlloc), null none
  uint32_t bSyncWait;    // action_sync_wait has taken its argument
  int32_t nSyncWait;     // the set it looks at
  // Bit n: lines may have been put into set n's sections (added, put back
  // from the pushed copy or read from a save) since the set was last
  // cleared. Without it the sections are all zero, so clearing the set only
  // writes its header and run entries and never touches the 500 KB of
  // sections (a fresh block's pages are not faulted in by the first reset).
  uint32_t filledSets;
};

}  // namespace adv
