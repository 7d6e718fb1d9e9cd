// The action engine (see action_engine.h): starting, stepping and finishing
// the lines of the 16 action sets section by section, clearing sets, and the
// action block of the save state.
//
// Game thread, or the work-thread interpreter under RenderLock.
#include "presentation/action_engine.h"

#include <cstddef>
#include <cstring>

#include "TEV.h"
#include "presentation/action_types.h"
#include "presentation/layer_object.h"
#include "script/save_buffer.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"

namespace adv {
namespace {

bool IsSet(int32_t n) { return static_cast<uint32_t>(n) < static_cast<uint32_t>(ActionSetCount); }

bool Filled(const ActionState* state, int32_t n) { return (state->filledSets >> n) & 1u; }

// The operations of a line's type; a type above 27 has none.
ActionCreateOperation CreateOf(uint32_t type) { return type < ActionTypeCount ? ActionTypeTable.create[type] : nullptr; }
ActionUpdateOperation UpdateOf(uint32_t type) { return type < ActionTypeCount ? ActionTypeTable.update[type] : nullptr; }
ActionFinishOperation FinishOf(uint32_t type) { return type < ActionTypeCount ? ActionTypeTable.finish[type] : nullptr; }
ActionApplyNowOperation ApplyNowOf(uint32_t type) {
  return type < ActionTypeCount ? ActionTypeTable.applyNow[type] : nullptr;
}

void FinishCurrent(ActionSection& section, const ActionLine& line, uint32_t stop) {
  if (section.lpCurrent) {
    if (ActionFinishOperation finish = FinishOf(line.nType)) finish(section.lpCurrent, stop);
  }
  section.lpCurrent = nullptr;
}

// Steps one section of a running set at `elapsed` ms after its start.
void StepSection(ActionSection& section, ActionRun& run, uint32_t elapsed) {
  for (;;) {
    if (run.bStarted) {
      const ActionLine& current = section.line[run.nLine];
      if (static_cast<int32_t>(run.dwEndTime - elapsed) > 0) {
        if (section.lpCurrent) {
          if (ActionUpdateOperation update = UpdateOf(current.nType)) update(section.lpCurrent);
        }
        return;
      }
      FinishCurrent(section, current, 0);
      run.bStarted = 0;
      ++run.nLine;
      if (run.nLine >= section.nLines) return;
    }
    const ActionLine& line = section.line[run.nLine];
    if (ActionCreateOperation create = CreateOf(line.nType)) {
      void* timed = create(line);
      if (!timed) {
        // The frame-step types act inside create and give null on success.
        if (line.nType != ActionTypeAnimation && line.nType != ActionTypeAnimationEx) return;
        timed = ActionPlaceholder();
      }
      section.lpCurrent = timed;
    }
    run.dwEndTime += line.dwTime;
    run.bStarted = 1;
    if (line.dwTime != 0) return;
  }
}

bool AllSectionsDone(const ActionSet& set, bool filled) {
  if (!filled) return true;
  for (int32_t i = 0; i < ActionSectionCount; ++i) {
    const ActionSection& section = set.section[i];
    if (section.nLines > 0 && set.run[i].nLine != section.nLines) return false;
  }
  return true;
}

void SetUninit(ActionSet* set, uint32_t stop, bool filled);

// One frame of a running set; stop is its stop flag, for an end inside;
// filled tells whether its sections may hold lines.
void UpdateSet(ActionSet& set, uint32_t stop, bool filled) {
  set.bPassEnd = 0;
  const uint32_t now = TevtimeGetTime();
  const uint32_t elapsed = now - set.dwStartTime;
  if (set.nMode == ActionModeSyncRun) {
    if (GetSkipMask() != 0 || elapsed >= static_cast<uint32_t>(set.nCount)) {
      SetUninit(&set, stop, filled);
      return;
    }
  }
  for (int32_t i = 0; filled && i < ActionSectionCount; ++i) {
    ActionSection& section = set.section[i];
    ActionRun& run = set.run[i];
    if (section.nLines > 0 && run.nLine < section.nLines) StepSection(section, run, elapsed);
  }
  if (set.nMode == ActionModeRun) {
    if (elapsed >= static_cast<uint32_t>(set.nCount)) {
      set.bPassEnd = 1;
      SetUninit(&set, stop, filled);
    }
  } else if (set.nMode == ActionModeLoop) {
    if (!AllSectionsDone(set, filled)) return;
    set.dwStartTime = now;
    if (set.nCount == -1) {
      set.bPassEnd = 1;
    } else {
      set.nCount = WrapSub(set.nCount, 1);
      if (set.nCount == 0) {
        SetUninit(&set, stop, filled);
        return;
      }
    }
    std::memset(set.run, 0, sizeof(set.run));
  }
}

// Frees the timed objects of the lines in progress without their finish
// (each is one heap block of its type, or the shared placeholder).
void DiscardTimedObjects(ActionSet* set) {
  for (ActionSection& section : set->section) {
    if (section.lpCurrent && section.lpCurrent != ActionPlaceholder()) TevMemoryFree(section.lpCurrent);
    section.lpCurrent = nullptr;
  }
}

// Zero-fills a set: all of it, or only its header and run entries when its
// sections are known to be zero.
void ClearSet(ActionSet* set, bool filled) {
  std::memset(static_cast<void*>(set), 0, filled ? sizeof(*set) : offsetof(ActionSet, section));
}

// Word 0 of these types is a layer-object pool index.
bool HoldsPoolIndex(uint32_t type) {
  switch (type) {
    case ActionTypeWait:
    case ActionTypeSound:
    case ActionTypeMask:
    case ActionTypeMaskOut:
    case ActionTypeShow:
    case ActionTypeHide:
    case ActionTypeAlpha:
      return false;
    default:
      return type < ActionTypeCount;
  }
}

// A section read from a save: its pointer dropped, its counts and pool
// indexes brought into the ranges the engine relies on.
void SectionFromStored(const StoredActionSection& stored, ActionSection* section) {
  section->nLines = stored.nLines < 0 ? 0 : (stored.nLines > ActionLineCount ? ActionLineCount : stored.nLines);
  section->lpCurrent = nullptr;
  std::memcpy(section->line, stored.line, sizeof(section->line));
  for (ActionLine& line : section->line) {
    if (HoldsPoolIndex(line.nType) && (line.param[0] < -1 || line.param[0] >= LayerObjectPoolSize)) line.param[0] = -1;
  }
}

}  // namespace

void AdvActionStart(ActionSet* set) {
  set->nLastSection = 0;
  for (int32_t i = 0; i < ActionSectionCount; ++i) {
    if (set->section[i].nLines > set->nLastSection) set->nLastSection = i;
  }
  set->bRun = 1;
  set->dwStartTime = TevtimeGetTime();
}

int32_t AdvActionSyncRunIs(const ActionState* state) {
  for (const ActionSet& set : state->set) {
    if (set.bRun && set.nMode == ActionModeSyncRun) return 1;
  }
  return 0;
}

namespace {

void SetUninit(ActionSet* set, uint32_t stop, bool filled) {
  AdvLog(LogKeyCommand, "action_uninit");
  for (int32_t i = 0; filled && i < ActionSectionCount; ++i) {
    ActionSection& section = set->section[i];
    ActionRun& run = set->run[i];
    if (run.nLine < 0 || run.nLine >= section.nLines) continue;
    if (run.bStarted) {
      const ActionLine& current = section.line[run.nLine];
      ++run.nLine;
      FinishCurrent(section, current, stop);
    }
    if (stop) continue;
    for (int32_t k = run.nLine; k < section.nLines; ++k) {
      if (ActionApplyNowOperation apply = ApplyNowOf(section.line[k].nType)) apply(&section.line[k]);
    }
  }
  AdvLayerObjectFoldDeltas();
  if (set->nMode == ActionModeSyncRun && set->bRun && (GetSkipMask() & SkipFastForwardBits) == 0) AdvScriptPointPop();
  ClearSet(set, filled);
}

}  // namespace

void action_uninit(ActionState* state, int32_t n) {
  if (!IsSet(n)) return;
  SetUninit(&state->set[n], state->bStop[n], Filled(state, n));
  state->filledSets &= ~(1u << n);
  state->bStop[n] = 0;
}

void AdvActionSetFilled(ActionState* state, int32_t n) {
  if (IsSet(n)) state->filledSets |= 1u << n;
}

void AdvActionSetClear(ActionState* state, int32_t n) {
  if (!IsSet(n)) return;
  ClearSet(&state->set[n], Filled(state, n));
  state->filledSets &= ~(1u << n);
}

void AdvActionUpdate(ActionState* state) {
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    ActionSet& set = state->set[n];
    if (!set.bRun) continue;
    UpdateSet(set, state->bStop[n], Filled(state, n));
    // A set that ended is cleared with its stop flag, as action_uninit does.
    if (!set.bRun) {
      state->bStop[n] = 0;
      state->filledSets &= ~(1u << n);
    }
  }
}

void AdvActionClearReserve(ActionState* state) {
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    if (!state->bClear[n]) continue;
    if (state->set[n].bRun) action_uninit(state, n);
    AdvActionSetClear(state, n);
    state->bClear[n] = 0;
    state->bStop[n] = 0;
  }
}

void AdvActionUninitAll(ActionState* state) {
  // The pushed copy is only freed: its lines neither finish nor leave their
  // results on the layers (its timed objects go without their finish).
  if (state->lpPushed) {
    DiscardTimedObjects(state->lpPushed);
    TevMemoryFree(state->lpPushed);
    state->lpPushed = nullptr;
  }
  // Each set is zero-filled by its uninit; the words around the sets follow.
  for (int32_t n = 0; n < ActionSetCount; ++n) action_uninit(state, n);
  std::memset(static_cast<void*>(state), 0, offsetof(ActionState, set));
  std::memset(static_cast<void*>(&state->nPushed), 0, sizeof(*state) - offsetof(ActionState, nPushed));
}

// ---- The save-state block ----

void AdvActionSave(const ActionState* state, SaveState* save) {
  AdvSaveBufferWrite(save, &state->nActive, 4);
  AdvSaveBufferWrite(save, state->bClear, sizeof(state->bClear));
  AdvSaveBufferWrite(save, state->bStop, sizeof(state->bStop));
  for (const ActionSet& set : state->set) {
    AdvSaveBufferWrite(save, &set.bRun, 4);
    if (!set.bRun) continue;
    const int32_t words[6] = {static_cast<int32_t>(set.bPassEnd), set.nLastSection,
                              static_cast<int32_t>(set.dwReserved), static_cast<int32_t>(set.dwStartTime),
                              set.nCount, set.nMode};
    AdvSaveBufferWrite(save, words, sizeof(words));
    for (int32_t i = 0; i < ActionSectionCount; ++i) {
      const ActionSection& section = set.section[i];
      if (section.nLines == 0) continue;
      StoredActionSection stored{};
      stored.nLines = section.nLines;
      stored.lpCurrent = 0;
      std::memcpy(stored.line, section.line, sizeof(stored.line));
      AdvSaveBufferWrite(save, &i, 4);
      AdvSaveBufferWrite(save, &stored, sizeof(stored));
    }
    const int32_t terminator = -1;
    AdvSaveBufferWrite(save, &terminator, 4);
  }
}

int32_t AdvActionCheck(SaveState* save) {
  if (!AdvSaveBufferSkip(save, sizeof(ActionState::nActive) + sizeof(ActionState::bClear) + sizeof(ActionState::bStop)))
    return 0;
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    uint32_t running = 0;
    if (!AdvSaveBufferRead(save, &running, 4)) return 0;
    if (running == 0) continue;
    if (!AdvSaveBufferSkip(save, 6 * 4)) return 0;
    // Every section takes its whole record: the list cannot outrun the block.
    for (;;) {
      int32_t number = 0;
      if (!AdvSaveBufferRead(save, &number, 4)) return 0;
      if (number == -1) break;
      if (!AdvSaveBufferSkip(save, sizeof(StoredActionSection))) return 0;
    }
  }
  return 1;
}

int32_t AdvActionLoad(SaveState* save, ActionState* state) {
  TevUpdateTime();
  if (!AdvSaveBufferRead(save, &state->nActive, 4)) return 0;
  if (!IsSet(state->nActive)) state->nActive = 0;
  if (!AdvSaveBufferRead(save, state->bClear, sizeof(state->bClear))) return 0;
  if (!AdvSaveBufferRead(save, state->bStop, sizeof(state->bStop))) return 0;
  StoredActionSection stored;
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    ActionSet& set = state->set[n];
    // What a set held before the load is dropped without touching the layer
    // objects or the script points, which the load replaces as well.
    if (Filled(state, n)) DiscardTimedObjects(&set);
    AdvActionSetClear(state, n);
    uint32_t running = 0;
    if (!AdvSaveBufferRead(save, &running, 4)) return 0;
    if (running == 0) continue;
    int32_t words[6] = {};
    if (!AdvSaveBufferRead(save, words, sizeof(words))) return 0;
    set.bRun = running;
    set.bPassEnd = static_cast<uint32_t>(words[0]);
    set.nLastSection = words[1];
    set.dwReserved = static_cast<uint32_t>(words[2]);
    set.nCount = words[4];
    set.nMode = words[5];
    // Every running set starts again from its first lines, with its full count.
    set.dwStartTime = TevtimeGetTime();
    for (;;) {
      int32_t number = 0;
      if (!AdvSaveBufferRead(save, &number, 4)) return 0;
      if (number == -1) break;
      if (!AdvSaveBufferRead(save, &stored, sizeof(stored))) return 0;
      if (number < 0 || number >= ActionSectionCount) continue;
      SectionFromStored(stored, &set.section[number]);
      AdvActionSetFilled(state, n);
    }
  }
  return 1;
}

}  // namespace adv
