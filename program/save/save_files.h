// Save and history files read back: the slot paths, the check of a whole
// save-file image against the block table, taking a checked image into the
// state buffer, the parts a slot shows without being loaded, the lock word,
// and the save-text font. Writing a snapshot to a file is below, beside the
// state buffer (script/save_points.h). Game thread (or the work-thread
// interpreter under RenderLock).
//
// Limits of the save-file reader: a file is checked whole before a load
// resets anything of the running game, and refused whole when it does not
// hold together: larger than the 2 MB state buffer, shorter than its header,
// a thumbnail whose size is not positive, not width x height x 4 or runs past
// the file, any block cut short or with a count or size that runs past the
// file or past the block's limits (more return entries than the call-depth
// limit), or bytes left over after the last block. The commands that show
// part of a slot without loading it take nothing from a file that does not
// check out. Every block reader still stops at the loaded length (a short
// block reads zeros), and a restore that does not end exactly at the loaded
// length is logged "load error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace adv {

struct ScriptContext;

// ---- Files ----

// "save%03d.dat" for 0-999 (and any other number the format gives),
// "continue.dat" for -1: the path in the save folder.
std::string AdvSaveSlotPath(int32_t slot);
// Reads a whole save file into the state buffer (position 0, loaded length =
// file size); 1, or 0 after logging "load error [%s]" with the state buffer
// untouched (missing, unreadable, or an image AdvSaveImageCheck refuses).
int32_t AdvSaveFileRead(const char* path);
// Checks a whole save-file image: its size, the header and the thumbnail's
// size and extent, then every block (AdvSnapshotCheck). Reads nothing but the
// image and allocates nothing.
bool AdvSaveImageCheck(const uint8_t* bytes, size_t size);
// Takes a checked save-file image into the state buffer (position 0, loaded
// length = size); 0, with the state buffer untouched, when the check fails.
int32_t AdvSaveImageLoad(ScriptContext* ctx, const uint8_t* bytes, size_t size);
// What the commands that show part of a slot without loading it take from a
// save-file image; every pointer lies inside the image.
struct SaveImageParts {
  uint32_t title;
  const char* saveText;          // SaveTextSize bytes, not always terminated
  int32_t thumbnailWidth;        // positive
  int32_t thumbnailHeight;       // positive
  const uint8_t* thumbnail;      // width x height 32-bit pixels, unaligned
  const uint8_t* userMemory;     // the UserMemory block, unaligned words
};
// The parts of an image that checks out whole (AdvSaveImageCheck); false,
// with parts untouched, for one that does not.
bool AdvSaveImageParts(const uint8_t* bytes, size_t size, SaveImageParts* parts);
// The lock word of a slot file (0 when missing).
uint32_t AdvSaveLockRead(int32_t slot);
// Whether the engine's file layer can open the path.
bool AdvFileExists(const char* path);

// ---- The save-text font ----

// Keeps the engine's font settings and sets the save-text font.
void AdvSaveFontApply();
// Puts back what AdvSaveFontApply kept.
void AdvSaveFontRestore();

}  // namespace adv
