// Save state and snapshots: the SaveState block of ScriptContext and what
// works on it. Game thread.
#pragma once

#include <cstdint>

namespace adv {

struct ScriptContext;

// Snapshots and save buffers (ends with the 4096-byte save text). Only the
// state buffer and its two positions exist so far, as the block owners'
// reads and writes need them.
struct SaveState {
  uint8_t* stateBuffer;  // SaveBufferSize bytes, or null
  int32_t position;      // write length while writing, read position while reading
  int32_t loadedLength;  // valid bytes to read
};

// The size of the state buffer (2 MB).
inline constexpr int32_t SaveBufferSize = 0x200000;

// Appends n bytes at the position; a block that would pass the buffer's end
// is logged "save buffer over" and left out (later, smaller ones may fit).
// 1, or 0 when left out.
int32_t AdvSaveBufferWrite(SaveState* state, const void* bytes, uint32_t n);
// Copies n bytes from the position and advances it; 0 (out zero-filled, the
// position at the end) when fewer than n valid bytes are left.
int32_t AdvSaveBufferRead(SaveState* state, void* out, uint32_t n);

// Sets up SaveState at script load (thumbnail size, the two state buffers and
// the thumbnail buffer); 1, or 0 when an allocation fails (nothing is kept).
int32_t AdvSaveStateInit(ScriptContext* ctx);
// Script reset: no load-after label (-1), snapshot invalid, snapshots
// unlocked, thumbnail flag 1.
void AdvSaveStateClear(ScriptContext* ctx);
// Script release: frees the thumbnail and both state buffers.
void AdvSaveStateFree(ScriptContext* ctx);
// Forgets the previous (packed) snapshot.
void AdvSnapshotForgetPrevious(ScriptContext* ctx);
// Unless snapshots are locked: mark = pc, state-buffer position = 0, and a
// snapshot is taken.
void AdvSavePointAt(uint32_t pc);
// The restore sequence after a snapshot that is already in the state buffer:
// the script restarts from it and resumes at the load-after label, or yields.
void AdvLoadResume();
// Restarts the script from the snapshot in the state buffer (script reset,
// restore, snapshot valid, a 100 ms button dead time) and resumes at label
// base + labelOffset as a call; 0 only sets the yield flag.
void AdvLoadResumeAt(uint32_t labelOffset);
// The label offset run after a load, -1 when none is set.
int32_t AdvLoadAfterLabel(const ScriptContext* ctx);

}  // namespace adv
