// Snapshots: the table of blocks (which owner writes which block, in the
// stored order) and the header and thumbnail before them, taken, checked and
// restored whole. The interpreter and the commands below this folder take
// and restore snapshots through the handlers this table hands over
// (script/save_points.h). Game thread (or the work-thread interpreter under
// RenderLock).
#pragma once

#include <cstdint>

#include "script/save_buffer.h"

namespace adv {

struct ScriptContext;

// Passes over the blocks of a snapshot after its thumbnail as their readers
// take them, restoring nothing: 1 when every block holds together and the
// last one ends exactly at the loaded length, else 0.
int32_t AdvSnapshotCheck(SaveState* view);
// Reads the snapshot back from the position up to the loaded length; the
// block owners re-create their objects. PC = mark. 1, or 0 after logging
// "load error" (the restore then went as far as the bytes allowed).
int32_t AdvSnapshotRestore(ScriptContext* ctx);
// AdvSnapshotRestore for a history load: the music is reloaded but not
// faded in.
int32_t AdvSnapshotRestoreForHistory(ScriptContext* ctx);
// When the thumbnail flag is set, takes the thumbnail from the screen again
// (a mosaic when the mosaic flag or the all-mosaic setting is set).
void AdvThumbnailRenew(ScriptContext* ctx);

}  // namespace adv
