// Save state and snapshots: the SaveState block of ScriptContext, the
// snapshot layout (which is also the save-file layout), the word run-length
// code of the previous snapshot, the save and history files and the restore
// sequence after a load. Game thread (or the work-thread interpreter under
// RenderLock).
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

// The font save information is drawn with (save_set_font_*).
struct SaveTextFont {
  int16_t size;
  int16_t type;
  int16_t effect;
  uint32_t colour;
  uint32_t effectColour;
};

inline constexpr size_t SaveTextSize = 4096;

// Snapshots and save buffers (ends with the 4096-byte save text).
struct SaveState {
  int32_t mosaicFlag;       // this save's thumbnail as a mosaic
  int32_t thumbnailWidth;   // a tenth of the game's size after start
  int32_t thumbnailHeight;
  int32_t thumbnailFlag;    // take the thumbnail from the screen at every snapshot
  uint32_t* thumbnailPixels;  // thumbnailBytes bytes (TevMemoryAlloc)
  int32_t thumbnailBytes;     // width x height x 4
  int32_t saveTextWidth;      // save_set_text_rect
  int32_t saveTextHeight;
  uint32_t mark;              // PC of the snapshot; a restored script continues there
  int32_t title;              // StringRef or Text.dat offset
  SaveTextFont font;
  int32_t loadAfterLabel;     // label offset run after a load, -1 none
  int32_t snapshotValid;
  int32_t savePointLock;      // nonzero: no snapshots are taken
  uint8_t* stateBuffer;       // SaveBufferSize bytes, zero-filled at allocation
  int32_t position;           // write length while writing, read position while reading
  int32_t loadedLength;       // valid bytes to read
  uint8_t* previousBuffer;    // SaveBufferSize bytes: the packed previous snapshot
  int32_t previousRawLength;  // 0 = no previous snapshot
  int32_t previousPackedLength;
  // Set when a block of the snapshot in the state buffer was left out
  // ("save buffer over"): such a snapshot is never written to a file.
  int32_t snapshotIncomplete;
  char saveText[SaveTextSize];
};

// The size of the state buffer (2 MB).
inline constexpr int32_t SaveBufferSize = 0x200000;

// ---- The snapshot layout ----

// The fixed header of a snapshot and of a save file, as stored.
struct SaveFileHeader {
  uint32_t lockWord;  // written 0; set in the file by save_lock
  int32_t title;
  char saveText[SaveTextSize];
  int32_t mosaicFlag;
  uint32_t mark;
  int32_t loadAfterLabel;
  int32_t thumbnailWidth;
  int32_t thumbnailHeight;
  int32_t thumbnailBytes;
  int32_t thumbnailFlag;
};
static_assert(offsetof(SaveFileHeader, title) == 4);
static_assert(offsetof(SaveFileHeader, saveText) == 8);
static_assert(offsetof(SaveFileHeader, mosaicFlag) == 4104);
static_assert(offsetof(SaveFileHeader, mark) == 4108);
static_assert(offsetof(SaveFileHeader, loadAfterLabel) == 4112);
static_assert(offsetof(SaveFileHeader, thumbnailWidth) == 4116);
static_assert(offsetof(SaveFileHeader, thumbnailHeight) == 4120);
static_assert(offsetof(SaveFileHeader, thumbnailBytes) == 4124);
static_assert(offsetof(SaveFileHeader, thumbnailFlag) == 4128);
static_assert(sizeof(SaveFileHeader) == 4132);
// The thumbnail pixels follow the header; UserMemory follows them.
inline constexpr int32_t SaveThumbnailOffset = 4132;

// Sizes of the fixed blocks that follow the thumbnail, in stored order.
inline constexpr uint32_t SaveBlockUserMemory = 4096;
inline constexpr uint32_t SaveBlockMemoryStack = 32772;
inline constexpr uint32_t SaveBlockStrings = 32756;
inline constexpr uint32_t SaveBlockLayerPriority = 4;
inline constexpr uint32_t SaveBlockCtrlCancel = 4;
inline constexpr uint32_t SaveBlockSavePointMark = 8;
inline constexpr uint32_t SaveBlockHistoryIds = 8;
inline constexpr uint32_t SaveBlockValueStack = 4 + 256;
inline constexpr uint32_t SaveBlockLocals = 4 + 4 + 2048;
inline constexpr uint32_t SaveBlockPlayerName = 32 + 4 + 4;
inline constexpr uint32_t SaveBlockChoices = 4 + 12 + 12;
inline constexpr uint32_t SaveBlockScriptThread = 20;
inline constexpr uint32_t SaveBlockMusic = 2 * 92;
inline constexpr uint32_t SaveBlockSoundEffects = 4 + 176 + 192 + 1024;
inline constexpr uint32_t SaveBlockAutopan = 640;
inline constexpr uint32_t SaveBlockBackgroundVoices = 8 * 92;
inline constexpr uint32_t SaveBlockBacklog = 4 + 62976;
// The sizes as the file format's block table states them; an owner's record
// that is stored byte for byte asserts its own size against these.
static_assert(SaveBlockUserMemory == 4096 && SaveBlockMemoryStack == 32772 && SaveBlockStrings == 32756);
static_assert(SaveBlockLayerPriority == 4 && SaveBlockCtrlCancel == 4 && SaveBlockSavePointMark == 8);
static_assert(SaveBlockHistoryIds == 8 && SaveBlockValueStack == 260 && SaveBlockLocals == 2056);
static_assert(SaveBlockPlayerName == 40 && SaveBlockChoices == 28 && SaveBlockScriptThread == 20);
static_assert(SaveBlockMusic == 184 && SaveBlockSoundEffects == 1396 && SaveBlockAutopan == 640);
static_assert(SaveBlockBackgroundVoices == 736 && SaveBlockBacklog == 62980);

// ---- The state buffer ----

// Appends n bytes at the position; a block that would pass the buffer's end
// is logged "save buffer over" and left out (later, smaller ones may fit).
// 1, or 0 when left out.
int32_t AdvSaveBufferWrite(SaveState* state, const void* bytes, uint32_t n);
// Copies n bytes from the position and advances it; 0 (out zero-filled, the
// position at the end) when fewer than n valid bytes are left.
int32_t AdvSaveBufferRead(SaveState* state, void* out, uint32_t n);
// Appends n zero bytes (the empty form of a block whose owner has nothing).
void AdvSaveBufferWriteZeros(SaveState* state, uint32_t n);
// Reads past n bytes: 1, or 0 (the position at the end) when fewer than n
// valid bytes are left. The block checks pass over their blocks with it.
int32_t AdvSaveBufferSkip(SaveState* state, uint32_t n);

// A save state whose state buffer is buffer (SaveBufferSize bytes, or fewer
// when loadedLength and the writes stay inside), position 0: for block
// owners' tests and fuzz targets that read or write one block.
SaveState AdvSaveStateOver(uint8_t* buffer, int32_t loadedLength);

// ---- Lifecycle ----

// Sets up SaveState at script load (thumbnail size, the two state buffers and
// the thumbnail buffer); 1, or 0 when an allocation fails (nothing is kept).
int32_t AdvSaveStateInit(ScriptContext* ctx);
// Script reset: no load-after label (-1), snapshot invalid, snapshots
// unlocked, thumbnail flag 1.
void AdvSaveStateClear(ScriptContext* ctx);
// Script release: frees the thumbnail and both state buffers.
void AdvSaveStateFree(ScriptContext* ctx);
// Gives the thumbnail a new size and a new buffer; false (the old size and
// buffer kept) for a size that is not positive or whose bytes do not fit.
bool AdvThumbnailResize(SaveState* state, int32_t width, int32_t height);

// ---- Snapshots ----

// Writes the snapshot from the position (normally 0) and marks it valid.
void AdvSnapshotTake(ScriptContext* ctx);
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
// Packs the current snapshot (position bytes) as the previous snapshot; a
// packing that would not fit its buffer keeps no previous snapshot (logged).
void AdvSnapshotCompress(SaveState* state);
// Unpacks the previous snapshot into the state buffer: position 0, loaded
// length = its raw length. 0 when there is none.
int32_t AdvSnapshotExpand(SaveState* state);
// Forgets the previous (packed) snapshot.
void AdvSnapshotForgetPrevious(ScriptContext* ctx);
// Unless snapshots are locked: mark = pc, state-buffer position = 0, and a
// snapshot is taken.
void AdvSavePointAt(uint32_t pc);

// The word run-length code. Packs length bytes (rounded up to whole words,
// the padding zero) into out; the packed length, or 0 when it would pass
// capacity (nothing beyond capacity is written).
size_t AdvWordPack(const uint8_t* source, size_t length, uint8_t* out, size_t capacity);
// Unpacks packedLength bytes into out; the unpacked length, or 0 when the
// words would pass capacity or a group is cut short.
size_t AdvWordUnpack(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity);

// ---- Restore sequence ----

// Restarts the script from the snapshot just written to the state buffer
// (script reset, restore, snapshot valid, a 100 ms button dead time) and
// resumes at the load-after label as a call, or yields when none is set.
void AdvLoadResume();
// The same, resuming at label base + labelOffset as a call; 0 only yields.
void AdvLoadResumeAt(uint32_t labelOffset);
// The label offset run after a load, -1 when none is set.
int32_t AdvLoadAfterLabel(const ScriptContext* ctx);

// ---- Files ----

// "save%03d.dat" for 0-999 (and any other number the format gives),
// "continue.dat" for -1: the path in the save folder.
std::string AdvSaveSlotPath(int32_t slot);
// The path of history file "hist%08x.dat" into out; 1 when it is shorter
// than 520 bytes, else 0.
int32_t AdvHistPathMake(uint32_t id, std::string* out);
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
// Writes the last snapshot (position bytes) with the current thumbnail (when
// its size matches the snapshot's) and save text patched in, replacing the
// file atomically. 1, or 0 after logging "save error [%s]": a failed write
// keeps the old file and tells the player.
int32_t AdvSaveFileWrite(const char* path);
// The lock word of a slot file (0 when missing).
uint32_t AdvSaveLockRead(int32_t slot);
// Whether the engine's file layer can open the path.
bool AdvFileExists(const char* path);

// ---- History jump ids and files ----

// SystemMemory[511] += 1 and SystemMemory[509] = that value; the id.
int32_t AdvHistoryNextId();
// SystemMemory[509].
int32_t AdvHistoryLastId();
// When history jumps are on: the next id becomes the history jump id and the
// state buffer is written to its history file.
void AdvHistorySave();
// Writes the state buffer to the history file of id.
void AdvHistorySaveId(uint32_t id);

// ---- The save-text font ----

// Keeps the engine's font settings and sets the save-text font.
void AdvSaveFontApply();
// Puts back what AdvSaveFontApply kept.
void AdvSaveFontRestore();

}  // namespace adv
