// The state buffer, its bounded writers and readers, the SaveState
// lifecycle and the word run-length code of the previous snapshot (see
// save_buffer.h).
#include "script/save_buffer.h"

#include <algorithm>
#include <cstring>

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "shell/program_values.h"

namespace adv {
namespace {

// The state buffer and the packed previous snapshot are both SaveBufferSize bytes, so each gets
// its own allocation; a null result is handled by AdvSaveStateInit.
uint8_t* AllocateStateBuffer() { return static_cast<uint8_t*>(TevMemoryAlloc(SaveBufferSize, 1)); }

}  // namespace

// ---- The state buffer ----

int32_t AdvSaveBufferWrite(SaveState* state, const void* bytes, uint32_t n) {
  // The sum is taken in 64 bits so a large n cannot wrap. For example, position 0x1FFFF0 plus n 32
  // gives 0x200010, which is past the end: the block is left out and the position stays put, so a
  // later smaller block may still fit. The incomplete flag then keeps this snapshot out of any
  // file.
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > SaveBufferSize) {
    AdvLog(LogKeyError, "save buffer over");
    state->snapshotIncomplete = 1;
    return 0;
  }
  // When n is zero no copy is made, so an empty block may pass a null bytes pointer.
  if (n) std::memcpy(state->stateBuffer + state->position, bytes, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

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
  // The end is capped at the buffer size, so a loadedLength larger than the buffer cannot make a
  // read pass it.
  const int64_t end = std::min<int64_t>(state->loadedLength, SaveBufferSize);
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > end) {
    if (n) std::memset(out, 0, n);
    // Moving to the end (or to 0 for a negative loaded length) makes every later read fail too.
    // For example, with loadedLength 100, position 96 and n 8, the read zero-fills out and leaves
    // the position at 100.
    state->position = static_cast<int32_t>(std::max<int64_t>(end, 0));
    return 0;
  }
  if (n) std::memcpy(out, state->stateBuffer + state->position, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

int32_t AdvSaveBufferSkip(SaveState* state, uint32_t n) {
  // No stateBuffer check is needed here, because skipping touches no bytes.
  const int64_t end = std::max<int64_t>(std::min<int64_t>(state->loadedLength, SaveBufferSize), 0);
  const int64_t wanted = int64_t{state->position} + n;
  if (state->position < 0 || wanted > end) {
    state->position = static_cast<int32_t>(end);
    return 0;
  }
  state->position = static_cast<int32_t>(wanted);
  return 1;
}

SaveState AdvSaveStateOver(uint8_t* buffer, int32_t loadedLength) {
  // Value-initialisation leaves every other pointer null and every count zero, including the
  // position and the incomplete flag.
  SaveState state{};
  state.stateBuffer = buffer;
  state.loadedLength = loadedLength;
  return state;
}

// ---- Lifecycle ----

bool AdvThumbnailResize(SaveState* state, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  // For a 1920x1080 game the thumbnail is 192x108, which gives 82944 bytes. The limit is 2097152 -
  // 4132 = 2093020 bytes.
  const int64_t bytes = int64_t{width} * height * 4;
  // The thumbnail must fit a snapshot beside the header.
  if (bytes > SaveBufferSize - SaveThumbnailOffset) return false;
  // The new buffer is allocated before the old one is freed, so a failed allocation keeps the old
  // size and pixels.
  auto* pixels = static_cast<uint32_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes), 1));
  if (!pixels) return false;
  TevMemoryFree(state->thumbnailPixels);
  state->thumbnailPixels = pixels;
  state->thumbnailWidth = width;
  state->thumbnailHeight = height;
  state->thumbnailBytes = static_cast<int32_t>(bytes);
  return true;
}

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
  // This is a tenth of each game dimension, never below 1; a width of 5 gives 1.
  const int32_t width = std::max(values.gameWidth / 10, 1);
  const int32_t height = std::max(values.gameHeight / 10, 1);
  uint8_t* buffer = AllocateStateBuffer();
  uint8_t* previous = AllocateStateBuffer();
  if (!buffer || !previous || !AdvThumbnailResize(&state, width, height)) {
    TevMemoryFree(buffer);
    TevMemoryFree(previous);
    return 0;
  }
  // The old buffers are freed only after all three allocations have succeeded, so a repeated Init
  // replaces them and a failed one keeps them.
  TevMemoryFree(state.stateBuffer);
  TevMemoryFree(state.previousBuffer);
  state.stateBuffer = buffer;
  state.previousBuffer = previous;
  return 1;
}

// The buffers, the position and the previous snapshot are kept here; only the flags go back to
// their start values.
void AdvSaveStateClear(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  state.loadAfterLabel = -1;
  state.snapshotValid = 0;
  state.savePointLock = 0;
  state.thumbnailFlag = 1;
}

void AdvSaveStateFree(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  TevMemoryFree(state.thumbnailPixels);
  TevMemoryFree(state.previousBuffer);
  TevMemoryFree(state.stateBuffer);
  // The pointers and lengths are reset, so later writes fail their null check and
  // AdvSnapshotExpand finds no previous snapshot.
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

// ---- The word run-length code and the previous snapshot ----

size_t AdvWordPack(const uint8_t* source, size_t length, uint8_t* out, size_t capacity) {
  // For length 10, whole is 2 and words is 3: word 2 holds bytes 8-9 and two zero bytes.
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
  // A group is one flag byte followed by up to 8 items. Each item is a 4-byte word, followed by a
  // copy count of 1-255 when its flag bit is set. Starting at 8 opens a group before the first
  // word. For example, the words A A A B pack as flag 0x01, A, 2, B: 10 bytes for 16.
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
  // An empty input also gives 0, the same value as a failure.
  return produced;
}

size_t AdvWordUnpack(const uint8_t* packed, size_t packedLength, uint8_t* out, size_t capacity) {
  size_t read = 0;
  size_t produced = 0;
  while (read < packedLength) {
    const uint8_t flags = packed[read++];
    // The last group may hold fewer than 8 items, so the loop stops at the end of the packed data.
    for (int item = 0; item < 8 && read < packedLength; ++item) {
      if (read + 4 > packedLength) return 0;
      uint32_t word;
      std::memcpy(&word, packed + read, 4);
      read += 4;
      size_t count = 1;
      if (flags & (1u << item)) {
        // A set flag bit with no count byte after the word is a cut-short group.
        if (read >= packedLength) return 0;
        count += packed[read++];
      }
      if (produced + 4 * count > capacity) return 0;
      for (size_t n = 0; n < count; ++n, produced += 4) std::memcpy(out + produced, &word, 4);
    }
  }
  return produced;
}

// The lengths are cleared first, so a packing that fails leaves no previous snapshot. Flag and
// count bytes can make the packed form longer than the raw one.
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
  state->previousRawLength = state->position;
  state->previousPackedLength = static_cast<int32_t>(packed);
}

int32_t AdvSnapshotExpand(SaveState* state) {
  if (state->previousRawLength <= 0 || !state->stateBuffer || !state->previousBuffer) return 0;
  const size_t raw = AdvWordUnpack(state->previousBuffer, static_cast<size_t>(state->previousPackedLength),
                                   state->stateBuffer, SaveBufferSize);
  if (raw == 0) return 0;
  state->position = 0;
  // The unpacked length is rounded up to whole words, so the raw length is used instead to keep
  // the padding unreadable.
  state->loadedLength = state->previousRawLength;
  return 1;
}

void AdvSnapshotForgetPrevious(ScriptContext* ctx) {
  // Only the lengths are cleared; the buffer stays allocated, and a raw length of 0 makes
  // AdvSnapshotExpand answer 0.
  ctx->saveState.previousRawLength = 0;
  ctx->saveState.previousPackedLength = 0;
}

}  // namespace adv
