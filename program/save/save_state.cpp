// The state buffer, the SaveState lifecycle, the word run-length code, the
// save and history files and the save-text font (see save_state.h). The
// snapshot's blocks are in snapshot.cpp.
#include "save/save_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "shell/system_files.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// A history path must be shorter than this.
constexpr size_t HistoryPathLimit = 520;

// Both the state buffer and the previous buffer come from here at SaveBufferSize bytes, so the
// pack and unpack calls below can pass SaveBufferSize as their capacity.
uint8_t* AllocateStateBuffer() { return static_cast<uint8_t*>(TevMemoryAlloc(SaveBufferSize, 1)); }

// The engine's font settings kept by AdvSaveFontApply.
struct KeptFont {
  uint32_t colour = 0;
  uint32_t effectColour = 0;
  int32_t size = 0;
  int32_t type = 0;
  int32_t effect = 0;
};
// There is a single kept copy: a second AdvSaveFontApply before AdvSaveFontRestore overwrites what
// the first kept, and a restore with no earlier apply sets all-zero settings.
KeptFont g_keptFont;

// memcpy lets the header fields be read at any offset without alignment trouble; the four bytes
// are taken in the machine's own order.
int32_t Le32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- The state buffer ----

int32_t AdvSaveBufferWrite(SaveState* state, const void* bytes, uint32_t n) {
  // The sum is formed in 64 bits so a large n cannot wrap. On refusal the position stays put and
  // snapshotIncomplete marks the snapshot. For example, with position SaveBufferSize-2 and n of 4,
  // nothing is written.
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > SaveBufferSize) {
    AdvLog(LogKeyError, "save buffer over");
    state->snapshotIncomplete = 1;
    return 0;
  }
  // A zero-length write may pass a null source, so memcpy is skipped.
  if (n) std::memcpy(state->stateBuffer + state->position, bytes, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

// These are the same bounds and the same marking as AdvSaveBufferWrite, but zeros are written
// instead of caller bytes.
void AdvSaveBufferWriteZeros(SaveState* state, uint32_t n) {
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > SaveBufferSize) {
    AdvLog(LogKeyError, "save buffer over");
    state->snapshotIncomplete = 1;
    return;
  }
  std::memset(state->stateBuffer + state->position, 0, n);
  state->position += static_cast<int32_t>(n);
}

int32_t AdvSaveBufferRead(SaveState* state, void* out, uint32_t n) {
  // The read limit is the loaded length, capped at the buffer size. A read that would cross it
  // fills out with zeros and parks the position at the limit, so every later read also fails and a
  // cut-short block reads as zeros.
  const int64_t end = std::min<int64_t>(state->loadedLength, SaveBufferSize);
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > end) {
    if (n) std::memset(out, 0, n);
    state->position = static_cast<int32_t>(std::max<int64_t>(end, 0));
    return 0;
  }
  if (n) std::memcpy(out, state->stateBuffer + state->position, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

int32_t AdvSaveBufferSkip(SaveState* state, uint32_t n) {
  // Unlike a read, a skip does not need the buffer, only the position and loaded length. A failed
  // skip also parks the position at the end.
  const int64_t end = std::max<int64_t>(std::min<int64_t>(state->loadedLength, SaveBufferSize), 0);
  const int64_t wanted = int64_t{state->position} + n;
  if (state->position < 0 || wanted > end) {
    state->position = static_cast<int32_t>(end);
    return 0;
  }
  state->position = static_cast<int32_t>(wanted);
  return 1;
}

// This builds a read-only view with no thumbnail or previous buffer and position 0. It lets the
// block readers run over a file image without touching the game's own state.
SaveState AdvSaveStateOver(uint8_t* buffer, int32_t loadedLength) {
  SaveState state{};
  state.stateBuffer = buffer;
  state.loadedLength = loadedLength;
  return state;
}

// ---- Lifecycle ----

bool AdvThumbnailResize(SaveState* state, int32_t width, int32_t height) {
  // The product is taken in 64 bits and must leave room for the header in the state buffer. The
  // old pixels are freed only after the new allocation succeeds, so any refusal leaves the current
  // thumbnail as it was.
  if (width <= 0 || height <= 0) return false;
  const int64_t bytes = int64_t{width} * height * 4;
  // The thumbnail must fit a snapshot beside the header.
  if (bytes > SaveBufferSize - SaveThumbnailOffset) return false;
  auto* pixels = static_cast<uint32_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes), 1));
  if (!pixels) return false;
  TevMemoryFree(state->thumbnailPixels);
  state->thumbnailPixels = pixels;
  state->thumbnailWidth = width;
  state->thumbnailHeight = height;
  state->thumbnailBytes = static_cast<int32_t>(bytes);
  return true;
}

// The thumbnail is a tenth of the game size, at least 1x1: for 1280x720 that is 128x72, or 36864
// bytes. Both buffers are allocated before anything is freed. A failure releases only the new ones
// and leaves any existing buffers in place, though the counters above are already reset.
int32_t AdvSaveStateInit(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  state.mark = 0;
  state.snapshotValid = 0;
  state.savePointLock = 0;
  state.thumbnailFlag = 1;
  state.loadAfterLabel = -1;
  state.position = 0;
  state.loadedLength = 0;
  state.previousRawLength = 0;
  state.previousPackedLength = 0;
  state.snapshotIncomplete = 0;
  const ProgramValues& values = AdvProgramValues();
  const int32_t width = std::max(values.gameWidth / 10, 1);
  const int32_t height = std::max(values.gameHeight / 10, 1);
  uint8_t* buffer = AllocateStateBuffer();
  uint8_t* previous = AllocateStateBuffer();
  if (!buffer || !previous || !AdvThumbnailResize(&state, width, height)) {
    TevMemoryFree(buffer);
    TevMemoryFree(previous);
    return 0;
  }
  TevMemoryFree(state.stateBuffer);
  TevMemoryFree(state.previousBuffer);
  state.stateBuffer = buffer;
  state.previousBuffer = previous;
  return 1;
}

// Only the flags are reset here; the buffers, thumbnail and previous snapshot are kept.
void AdvSaveStateClear(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  state.loadAfterLabel = -1;
  state.snapshotValid = 0;
  state.savePointLock = 0;
  state.thumbnailFlag = 1;
}

// The pointers are nulled after freeing, so the stateBuffer checks elsewhere see no buffer instead
// of freed memory.
void AdvSaveStateFree(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  TevMemoryFree(state.thumbnailPixels);
  TevMemoryFree(state.previousBuffer);
  TevMemoryFree(state.stateBuffer);
  state.thumbnailPixels = nullptr;
  state.previousBuffer = nullptr;
  state.stateBuffer = nullptr;
  state.thumbnailBytes = 0;
  state.position = 0;
  state.loadedLength = 0;
  state.previousRawLength = 0;
  state.previousPackedLength = 0;
  state.snapshotValid = 0;
}

// ---- The word run-length code ----

size_t AdvWordPack(const uint8_t* source, size_t length, uint8_t* out, size_t capacity) {
  const size_t whole = length / 4;
  const size_t words = (length + 3) / 4;
  // The last word may be cut short: its missing bytes are zero.
  auto wordAt = [&](size_t index) {
    uint32_t word = 0;
    const size_t at = index * 4;
    std::memcpy(&word, source + at, index < whole ? 4 : length - at);
    return word;
  };
  constexpr size_t MaxCopies = 255;
  size_t produced = 0;
  size_t flagAt = 0;
  // Starting at 8 makes the first word open a group.
  int item = 8;  // items in the current group
  for (size_t index = 0; index < words;) {
    if (item == 8) {
      if (produced + 1 > capacity) return 0;
      flagAt = produced++;
      out[flagAt] = 0;
      item = 0;
    }
    const uint32_t word = wordAt(index++);
    if (produced + 4 > capacity) return 0;
    std::memcpy(out + produced, &word, 4);
    produced += 4;
    size_t copies = 0;
    if (index < words && wordAt(index) == word) {
      // Most of a snapshot is zero-filled arrays: a whole item of copies is
      // found by comparing the words with their neighbours in one pass.
      if (index + MaxCopies <= whole && std::memcmp(source + 4 * (index - 1), source + 4 * index, 4 * MaxCopies) == 0) {
        copies = MaxCopies;
        index += MaxCopies;
      } else {
        while (copies < MaxCopies && index < words && wordAt(index) == word) {
          ++copies;
          ++index;
        }
      }
    }
    if (copies) {
      if (produced + 1 > capacity) return 0;
      out[produced++] = static_cast<uint8_t>(copies);
      out[flagAt] = static_cast<uint8_t>(out[flagAt] | (1u << item));
    }
    ++item;
  }
  return produced;
}

// The output is always a multiple of 4 bytes, so a packed tail that was cut short comes back
// zero-padded to a whole word. The result is 0 when an item or count byte is missing or when the
// output would pass the capacity.
size_t AdvWordUnpack(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) {
  size_t read = 0;
  size_t produced = 0;
  while (read < packedLength) {
    const uint8_t flags = packed[read++];
    for (int item = 0; item < 8 && read < packedLength; ++item) {
      if (read + 4 > packedLength) return 0;
      uint32_t word;
      std::memcpy(&word, packed + read, 4);
      read += 4;
      size_t count = 1;
      if (flags & (1u << item)) {
        if (read >= packedLength) return 0;
        count += packed[read++];
      }
      if (produced + 4 * count > capacity) return 0;
      for (size_t n = 0; n < count; ++n, produced += 4) std::memcpy(out + produced, &word, 4);
    }
  }
  return produced;
}

// The previous lengths are cleared first, so a failed or skipped pack leaves nothing for
// AdvSnapshotExpand to restore.
void AdvSnapshotCompress(SaveState* state) {
  state->previousRawLength = 0;
  state->previousPackedLength = 0;
  if (!state->stateBuffer || !state->previousBuffer || state->position <= 0) return;
  const size_t packed = AdvWordPack(state->stateBuffer, static_cast<size_t>(state->position), state->previousBuffer,
                                    SaveBufferSize);
  if (packed == 0) {
    AdvLog(LogKeyError, "save buffer over");
    return;
  }
  // The raw length recorded is the exact byte count, not the unpacked size rounded up to whole
  // words.
  state->previousRawLength = state->position;
  state->previousPackedLength = static_cast<int32_t>(packed);
}

// This overwrites the state buffer with the packed previous snapshot. It then rewinds so the block
// readers start at byte 0, reading no further than the recorded raw length.
int32_t AdvSnapshotExpand(SaveState* state) {
  if (state->previousRawLength <= 0 || !state->stateBuffer || !state->previousBuffer) return 0;
  const size_t raw = AdvWordUnpack(state->previousBuffer, static_cast<size_t>(state->previousPackedLength),
                                   state->stateBuffer, SaveBufferSize);
  if (raw == 0) return 0;
  state->position = 0;
  state->loadedLength = state->previousRawLength;
  return 1;
}

void AdvSnapshotForgetPrevious(ScriptContext* ctx) {
  ctx->saveState.previousRawLength = 0;
  ctx->saveState.previousPackedLength = 0;
}

void AdvSavePointAt(uint32_t pc) {
  ScriptContext* ctx = AdvGetScriptContext();
  // While savePointLock is set, save points leave both the mark and the snapshot as they were.
  if (!ctx || ctx->saveState.savePointLock) return;
  ctx->saveState.mark = pc;
  ctx->saveState.position = 0;
  AdvSnapshotTake(ctx);
}

// ---- Files ----

std::string AdvSaveSlotPath(int32_t slot) {
  // %03d pads to at least three characters: 1000 gives save1000.dat, and -2 gives save-02.dat.
  char name[32];
  if (slot == -1) {
    std::snprintf(name, sizeof(name), "continue.dat");
  } else {
    std::snprintf(name, sizeof(name), "save%03d.dat", slot);
  }
  return AdvSaveFilePath(name);
}

// The id is written as eight hex digits, so 26 gives hist0000001a.dat. When the full path reaches
// 520 characters the result is 0, but out still holds the path for the caller's log.
int32_t AdvHistPathMake(uint32_t id, std::string* out) {
  char name[32];
  std::snprintf(name, sizeof(name), "hist%08x.dat", id);
  *out = AdvSaveFilePath(name);
  return out->size() < HistoryPathLimit ? 1 : 0;
}

bool AdvSaveImageCheck(const uint8_t* bytes, size_t size) {
  if (size < sizeof(SaveFileHeader) || size > static_cast<size_t>(SaveBufferSize)) return false;
  const int64_t width = Le32(bytes + offsetof(SaveFileHeader, thumbnailWidth));
  const int64_t height = Le32(bytes + offsetof(SaveFileHeader, thumbnailHeight));
  const int64_t thumbnail = Le32(bytes + offsetof(SaveFileHeader, thumbnailBytes));
  // The thumbnail lies inside the file and can be taken as the thumbnail of
  // the moment: larger sides are refused before their product is formed.
  const int64_t limit = static_cast<int64_t>(size);
  // Each side is capped by the file size before width*height*4 is formed, so the product fits in
  // 64 bits. For 128x72, thumbnailBytes must be 36864 and the file must reach
  // SaveThumbnailOffset+36864.
  if (width <= 0 || height <= 0 || width > limit || height > limit || thumbnail != width * height * 4 ||
      SaveThumbnailOffset + thumbnail > limit)
    return false;
  // The view only reads: the checks pass over the image and copy nothing
  // into it.
  SaveState view = AdvSaveStateOver(const_cast<uint8_t*>(bytes), static_cast<int32_t>(size));
  // The block check starts right after the thumbnail, where UserMemory begins.
  view.position = static_cast<int32_t>(SaveThumbnailOffset + thumbnail);
  return AdvSnapshotCheck(&view) != 0;
}

// Every pointer filled in points into bytes, so they are valid only while the caller keeps that
// image.
bool AdvSaveImageParts(const uint8_t* bytes, size_t size, SaveImageParts* parts) {
  if (!AdvSaveImageCheck(bytes, size)) return false;
  parts->title = static_cast<uint32_t>(Le32(bytes + offsetof(SaveFileHeader, title)));
  parts->saveText = reinterpret_cast<const char*>(bytes + offsetof(SaveFileHeader, saveText));
  parts->thumbnailWidth = Le32(bytes + offsetof(SaveFileHeader, thumbnailWidth));
  parts->thumbnailHeight = Le32(bytes + offsetof(SaveFileHeader, thumbnailHeight));
  parts->thumbnail = bytes + SaveThumbnailOffset;
  // The check has placed UserMemory, the first block, inside the image.
  parts->userMemory = parts->thumbnail + Le32(bytes + offsetof(SaveFileHeader, thumbnailBytes));
  return true;
}

int32_t AdvSaveImageLoad(ScriptContext* ctx, const uint8_t* bytes, size_t size) {
  SaveState& state = ctx->saveState;
  // The check runs before the copy, so a refused image leaves the buffer as it was; the check also
  // caps size at SaveBufferSize.
  if (!state.stateBuffer || !AdvSaveImageCheck(bytes, size)) return 0;
  std::memcpy(state.stateBuffer, bytes, size);
  state.loadedLength = static_cast<int32_t>(size);
  state.position = 0;
  return 1;
}

int32_t AdvSaveFileRead(const char* path) {
  ScriptContext* ctx = AdvGetScriptContext();
  // The read is limited to SaveBufferSize. The context is tested only after reading, but either
  // failure gives the same "load error" log.
  sys::WholeFile file = sys::readWholeFile(path, SaveBufferSize);
  if (!ctx || !file.ok() || !AdvSaveImageLoad(ctx, file.bytes.data(), file.bytes.size())) {
    AdvLog(LogKeyError, "load error [%s]", path);
    return 0;
  }
  return 1;
}

int32_t AdvSaveFileWrite(const char* path) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || !ctx->saveState.stateBuffer) {
    AdvLog(LogKeyError, "save error [%s]", path);
    return 0;
  }
  SaveState& state = ctx->saveState;
  const int32_t length = state.position;
  // The header is patched only when the snapshot reaches the thumbnail. The save text is always
  // copied in, but the current thumbnail replaces the snapshot's only when the byte counts match
  // and it lies inside the written length.
  if (length >= SaveThumbnailOffset) {
    // The thumbnail of the moment goes in only where it fits the snapshot's.
    const int32_t snapshotThumbnail = Le32(state.stateBuffer + offsetof(SaveFileHeader, thumbnailBytes));
    if (state.thumbnailPixels && snapshotThumbnail == state.thumbnailBytes &&
        int64_t{SaveThumbnailOffset} + snapshotThumbnail <= length)
      std::memcpy(state.stateBuffer + SaveThumbnailOffset, state.thumbnailPixels, state.thumbnailBytes);
    std::memcpy(state.stateBuffer + offsetof(SaveFileHeader, saveText), state.saveText, SaveTextSize);
  }
  // Exactly position bytes are written. A failure is both logged and shown to the player in a
  // topmost warning box titled with the product name.
  if (!sys::writeFileAtomic(path, state.stateBuffer, static_cast<size_t>(std::max(length, 0)))) {
    AdvLog(LogKeyError, "save error [%s]", path);
    sys::messageBox(TevGetWindowHandle(),
                    sys::cp932("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。"),
                    AdvProgramValues().productName, sys::MbTopmost | sys::MbIconWarning);
    return 0;
  }
  return 1;
}

// A missing file and a file shorter than four bytes both read as 0, the same as a stored lock word
// of 0.
uint32_t AdvSaveLockRead(int32_t slot) {
  sys::File file(AdvSaveSlotPath(slot), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  uint32_t word = 0;
  if (!file || !sys::fileReadExact(file.handle(), &word, sizeof(word))) return 0;
  return word;
}

// TevFileCreate signals failure with a handle of -1; a handle that opens is closed at once, so
// only opening is tested.
bool AdvFileExists(const char* path) {
  TevFileInfo info{};
  TevFileHandle handle = TevFileCreate(path, &info);
  if (handle == static_cast<TevFileHandle>(-1)) return false;
  sys::fileClose(handle);
  return true;
}

// ---- History jump ids and files ----

int32_t AdvHistoryNextId() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  // Entry 511 is the running counter and 509 holds the id last handed out, so the first call from
  // zero returns 1.
  ctx->systemMemory[511] += 1;
  ctx->systemMemory[509] = ctx->systemMemory[511];
  return ctx->systemMemory[509];
}

int32_t AdvHistoryLastId() {
  ScriptContext* ctx = AdvGetScriptContext();
  // Without a context this gives 0, the same as before any id has been issued.
  return ctx ? ctx->systemMemory[509] : 0;
}

void AdvHistorySaveId(uint32_t id) {
  std::string path;
  // A path that is too long is only logged and nothing is written. A failed write is logged inside
  // AdvSaveFileWrite, so the command log line appears only on success.
  if (!AdvHistPathMake(id, &path)) {
    AdvLog(LogKeyError, "history_save [%s] - path not enough length", path.c_str());
    return;
  }
  if (AdvSaveFileWrite(path.c_str())) AdvLog(LogKeyCommand, "history_save %s", path.c_str());
}

void AdvHistorySave() {
  ScriptContext* ctx = AdvGetScriptContext();
  // History jumps are the backlog's line buttons: on with its line-button switch.
  if (!ctx || ctx->backlogButtonSettings[2] == 0) return;
  const int32_t id = AdvHistoryNextId();
  ctx->historyJumpId = id;
  AdvHistorySaveId(static_cast<uint32_t>(id));
}

// ---- The save-text font ----

void AdvSaveFontApply() {
  ScriptContext* ctx = AdvGetScriptContext();
  // The engine settings are kept even without a context, so a later restore puts back exactly what
  // was current. Without a context the font is not changed.
  TevFontGetColor(&g_keptFont.colour, &g_keptFont.effectColour);
  g_keptFont.size = TevFontGetFontSize();
  g_keptFont.type = TevFontGetType();
  g_keptFont.effect = TevFontGetEffect();
  if (!ctx) return;
  const SaveTextFont& font = ctx->saveState.font;
  TevFontSetColor(font.colour, font.effectColour);
  TevFontSetFontSize(font.size);
  TevFontSetType(font.type);
  TevFontSetEffect(font.effect);
}

void AdvSaveFontRestore() {
  TevFontSetColor(g_keptFont.colour, g_keptFont.effectColour);
  TevFontSetFontSize(g_keptFont.size);
  TevFontSetType(g_keptFont.type);
  TevFontSetEffect(g_keptFont.effect);
}

}  // namespace adv
