// Save points: where the interpreter and the commands take a snapshot of the
// whole game, restart the script from one, and write one to a file (a save
// slot or a history jump file). A snapshot holds every owner's block in the
// stored order, which only the save folder knows (save/snapshot.cpp): it
// hands its snapshot writer and reader down to here before any code of the
// program runs, so the owners of saved state, below it, never name it.
//
// Game thread (or the work-thread interpreter under RenderLock).
#pragma once

#include <cstdint>
#include <string>

namespace adv {

struct ScriptContext;

// The save folder's writer and reader of a whole snapshot.
struct SnapshotHandlers {
  // Writes the snapshot from the state buffer's position and marks it valid.
  void (*take)(ScriptContext* ctx);
  // Reads the snapshot back from the position up to the loaded length, the
  // block owners re-creating their objects; PC = mark. 1, or 0 after logging
  // "load error".
  int32_t (*restore)(ScriptContext* ctx);
};
// Installs the save folder's handlers (during static initialisation). Until
// then a snapshot takes nothing and a restore answers 0.
void AdvSnapshotHandlersSet(const SnapshotHandlers& handlers);

// ---- Snapshots ----

// Writes the snapshot from the position (normally 0) and marks it valid.
void AdvSnapshotTake(ScriptContext* ctx);
// Unless snapshots are locked: mark = pc, state-buffer position = 0, and a
// snapshot is taken.
void AdvSavePointAt(uint32_t pc);

// ---- Restore sequence ----

// Restarts the script from the snapshot just written to the state buffer
// (script reset, restore, snapshot valid, a 100 ms button dead time) and
// resumes at the load-after label as a call, or yields when none is set.
void AdvLoadResume();
// The same, resuming at label base + labelOffset as a call; 0 only yields.
void AdvLoadResumeAt(uint32_t labelOffset);
// The label offset run after a load, -1 when none is set.
int32_t AdvLoadAfterLabel(const ScriptContext* ctx);

// ---- Writing a snapshot to a file ----

// Writes the last snapshot (position bytes) with the current thumbnail (when
// its size matches the snapshot's) and save text patched in, replacing the
// file atomically. 1, or 0 after logging "save error [%s]": a failed write
// keeps the old file and tells the player.
int32_t AdvSaveFileWrite(const char* path);

// ---- History jump ids and files ----

// The path of history file "hist%08x.dat" into out; 1 when it is shorter
// than 520 bytes, else 0.
int32_t AdvHistPathMake(uint32_t id, std::string* out);
// SystemMemory[511] += 1 and SystemMemory[509] = that value; the id.
int32_t AdvHistoryNextId();
// SystemMemory[509].
int32_t AdvHistoryLastId();
// When history jumps are on: the next id becomes the history jump id and the
// state buffer is written to its history file.
void AdvHistorySave();
// Writes the state buffer to the history file of id.
void AdvHistorySaveId(uint32_t id);

}  // namespace adv
