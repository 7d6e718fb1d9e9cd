// The save state's record and its state buffer: the SaveState block of
// ScriptContext, the snapshot layout (which is also the save-file layout:
// the header and the sizes of the fixed blocks), the bounded writers and
// readers through which every owner of saved state puts its block into a
// snapshot and takes it back, the record's lifecycle and the word run-length
// code of the previous snapshot. Which owner writes which block, and in
// which order, is the save folder's (save/snapshot.cpp).
//
// A block reader never passes the loaded length: a block cut short reads
// zeros and answers 0. Game thread (or the work-thread interpreter under
// RenderLock).
#pragma once

#include <cstddef>
#include <cstdint>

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

// ---- The previous snapshot ----

// Packs the current snapshot (position bytes) as the previous snapshot; a
// packing that would not fit its buffer keeps no previous snapshot (logged).
void AdvSnapshotCompress(SaveState* state);
// Unpacks the previous snapshot into the state buffer: position 0, loaded
// length = its raw length. 0 when there is none.
int32_t AdvSnapshotExpand(SaveState* state);
// Forgets the previous (packed) snapshot.
void AdvSnapshotForgetPrevious(ScriptContext* ctx);

// The word run-length code. Packs length bytes (rounded up to whole words,
// the padding zero) into out; the packed length, or 0 when it would pass
// capacity (nothing beyond capacity is written).
size_t AdvWordPack(const uint8_t* source, size_t length, uint8_t* out, size_t capacity);
// Unpacks packedLength bytes into out; the unpacked length, or 0 when the
// words would pass capacity or a group is cut short.
size_t AdvWordUnpack(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity);

}  // namespace adv
