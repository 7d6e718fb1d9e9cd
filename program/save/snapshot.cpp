// Taking, checking and restoring snapshots: the header, then every block in
// its stored order through one table of owner writer, reader and check
// triples, then the return list. A save file is checked whole (every block's
// sizes and counts) before a load resets the running game, so a file that is
// cut, enlarged or counts past its end is refused instead of loading half-way.
// A reader still gets what is left of the loaded
// bytes and nothing more (a short block reads zeros); a block owner that
// cannot take its block answers 0, and the restore ends in "load error" with
// the game going on.
//
// Game thread (or the work-thread interpreter under RenderLock).
#include "save/snapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "TEV.h"
#include "interface/button_group.h"
#include "interface/player_name.h"
#include "interface/select.h"
#include "presentation/action_engine.h"
#include "presentation/raster_fx.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "text/backlog.h"
#include "text/bgm.h"
#include "text/message_window.h"
#include "text/sound_effect.h"
#include "text/voice.h"

namespace adv {
namespace {

// The fixed blocks are stored byte for byte from these members.
static_assert(sizeof(ScriptContext::userMemory) == SaveBlockUserMemory);
static_assert(sizeof(MemoryStack) == SaveBlockMemoryStack);
static_assert(sizeof(StringRegisterBlock) == SaveBlockStrings);
static_assert(sizeof(ScriptContext::layerPriorityValue) == SaveBlockLayerPriority);
static_assert(sizeof(ScriptContext::ctrlCancel) == SaveBlockCtrlCancel);
static_assert(sizeof(ScriptContext::savePointMark) == SaveBlockSavePointMark);
static_assert(sizeof(ScriptContext::valueStackIndex) + sizeof(ScriptContext::valueStack) == SaveBlockValueStack);
static_assert(sizeof(ScriptContext::frameBase) + sizeof(ScriptContext::localsTop) + sizeof(ScriptContext::locals) ==
              SaveBlockLocals);
static_assert(sizeof(ScriptThread) == SaveBlockScriptThread);
static_assert(2 * sizeof(ScriptContext::systemMemory[0]) == SaveBlockHistoryIds);
// The sound owners and the backlog write these members whole.
static_assert(sizeof(SoundState::bgm) == SaveBlockMusic);
static_assert(sizeof(SoundState::pendingPan) + sizeof(SoundState::seInfo) + sizeof(SoundState::seSettings) +
                  sizeof(SoundState::se) ==
              SaveBlockSoundEffects);
static_assert(sizeof(SoundState::autopan) == SaveBlockAutopan && sizeof(SoundState::bgv) == SaveBlockBackgroundVoices);
static_assert(sizeof(uint32_t) + sizeof(HistoryLog::entries) == SaveBlockBacklog);

// Whether the music of a restore fades in (not for a history load).
int32_t g_musicFadeIn = 1;

template <typename T>
void Put(SaveState* save, const T& value) {
  AdvSaveBufferWrite(save, &value, sizeof(value));
}
template <typename T>
bool Get(SaveState* save, T* value) {
  return AdvSaveBufferRead(save, value, sizeof(*value)) != 0;
}

// ---- The interpreter's own blocks ----

void WriteUserMemory(ScriptContext* ctx, SaveState* save) { Put(save, ctx->userMemory); }
int32_t ReadUserMemory(ScriptContext* ctx, SaveState* save) { return Get(save, &ctx->userMemory); }

void WriteMemoryStack(ScriptContext* ctx, SaveState* save) { Put(save, ctx->memoryStack); }
int32_t ReadMemoryStack(ScriptContext* ctx, SaveState* save) {
  const bool whole = Get(save, &ctx->memoryStack);
  MemoryStack& stack = ctx->memoryStack;
  stack.count = std::clamp(stack.count, 0, MemoryStackLevels);
  return whole;
}

void WriteStrings(ScriptContext* ctx, SaveState* save) { Put(save, ctx->strings); }
int32_t ReadStrings(ScriptContext* ctx, SaveState* save) {
  const bool whole = Get(save, &ctx->strings);
  // Every register ends inside itself, whatever the file held.
  for (auto& text : ctx->strings.registers) text[StringRegisterSize - 1] = '\0';
  return whole;
}

void WriteLayerPriority(ScriptContext* ctx, SaveState* save) { Put(save, ctx->layerPriorityValue); }
int32_t ReadLayerPriority(ScriptContext* ctx, SaveState* save) { return Get(save, &ctx->layerPriorityValue); }

void WriteCtrlCancel(ScriptContext* ctx, SaveState* save) { Put(save, ctx->ctrlCancel); }
int32_t ReadCtrlCancel(ScriptContext* ctx, SaveState* save) { return Get(save, &ctx->ctrlCancel); }

void WriteSavePointMark(ScriptContext* ctx, SaveState* save) { Put(save, ctx->savePointMark); }
int32_t ReadSavePointMark(ScriptContext* ctx, SaveState* save) { return Get(save, &ctx->savePointMark); }

// SystemMemory[509] and [511] travel with the snapshot but are restored into
// two words of their own: the load commands decide what becomes of them.
void WriteHistoryIds(ScriptContext* ctx, SaveState* save) {
  Put(save, ctx->systemMemory[509]);
  Put(save, ctx->systemMemory[511]);
}
int32_t ReadHistoryIds(ScriptContext* ctx, SaveState* save) {
  return Get(save, &ctx->loadedSystemMemory509) && Get(save, &ctx->loadedSystemMemory511);
}

void WriteValueStack(ScriptContext* ctx, SaveState* save) {
  Put(save, ctx->valueStackIndex);
  Put(save, ctx->valueStack);
}
int32_t ReadValueStack(ScriptContext* ctx, SaveState* save) {
  const bool whole = Get(save, &ctx->valueStackIndex) && Get(save, &ctx->valueStack);
  ctx->valueStackIndex = std::clamp(ctx->valueStackIndex, 0, ValueStackSize);
  return whole;
}

void WriteLocals(ScriptContext* ctx, SaveState* save) {
  Put(save, ctx->frameBase);
  Put(save, ctx->localsTop);
  Put(save, ctx->locals);
}
int32_t ReadLocals(ScriptContext* ctx, SaveState* save) {
  return Get(save, &ctx->frameBase) && Get(save, &ctx->localsTop) && Get(save, &ctx->locals);
}

void WritePlayerName(ScriptContext* ctx, SaveState* save) { AdvPlayerNameStateWrite(save, &ctx->playerNameState); }
int32_t ReadPlayerName(ScriptContext* ctx, SaveState* save) {
  return AdvPlayerNameStateRead(save, &ctx->playerNameState);
}

void WriteButtons(ScriptContext* ctx, SaveState* save) { AdvButtonStateWrite(save, &ctx->buttonSystem); }
int32_t ReadButtons(ScriptContext* ctx, SaveState* save) {
  return AdvButtonStateRead(save, ctx, &ctx->buttonSystem);
}

void WriteChoices(ScriptContext* ctx, SaveState* save) { AdvSelectStateWrite(save, &ctx->selectState); }
int32_t ReadChoices(ScriptContext* ctx, SaveState* save) { return AdvSelectStateRead(save, &ctx->selectState); }

void WriteScriptThread(ScriptContext* ctx, SaveState* save) { Put(save, ctx->scriptThread); }
int32_t ReadScriptThread(ScriptContext* ctx, SaveState* save) { return Get(save, &ctx->scriptThread); }

void WriteLayers(ScriptContext* ctx, SaveState* save) {
  AdvGraphicSave(save, ctx->spriteLayers, ctx->layerWindowTable);
}
int32_t ReadLayers(ScriptContext* ctx, SaveState* save) {
  AdvGraphicLoad(save, ctx->tables, ctx->spriteLayers, &ctx->layerWindowTable);
  return 1;
}

void WriteEffects(ScriptContext*, SaveState* save) { AdvEffectSave(save); }
int32_t ReadEffects(ScriptContext*, SaveState* save) { return AdvEffectLoad(save); }

void WriteRaster(ScriptContext*, SaveState* save) { AdvFxSave(save); }
int32_t ReadRaster(ScriptContext*, SaveState* save) { return AdvFxLoad(save); }

// The sound owners write and read their blocks through the context's own
// state buffer, which is the one the snapshot uses.
void WriteMusic(ScriptContext* ctx, SaveState*) { AdvBgmStateWrite(ctx); }
int32_t ReadMusic(ScriptContext* ctx, SaveState*) {
  AdvBgmStateRead(ctx, !g_musicFadeIn);
  return 1;
}

void WriteSoundEffects(ScriptContext* ctx, SaveState*) { AdvSeStateWrite(ctx); }
int32_t ReadSoundEffects(ScriptContext* ctx, SaveState*) {
  AdvSeStateRead(ctx);
  return 1;
}

void WriteVoices(ScriptContext* ctx, SaveState*) { AdvVoiceStateWrite(ctx); }
int32_t ReadVoices(ScriptContext* ctx, SaveState*) {
  AdvVoiceStateRead(ctx);
  return 1;
}

void WriteBacklog(ScriptContext* ctx, SaveState* save) { AdvHistoryStateWrite(save, &ctx->historyLog); }
int32_t ReadBacklog(ScriptContext* ctx, SaveState* save) { return AdvHistoryStateRead(save, &ctx->historyLog); }

void WriteMessageWindow(ScriptContext* ctx, SaveState* save) { AdvTextWindowSave(save, &ctx->messageWindow); }
int32_t ReadMessageWindow(ScriptContext* ctx, SaveState* save) {
  return AdvTextWindowLoad(save, ctx, &ctx->messageWindow);
}

void WriteActions(ScriptContext* ctx, SaveState* save) { AdvActionSave(&ctx->actionState, save); }
int32_t ReadActions(ScriptContext* ctx, SaveState* save) { return AdvActionLoad(save, &ctx->actionState); }

// A block of fixed size: the check passes over it.
template <uint32_t Size>
int32_t PassFixed(SaveState* save) {
  return AdvSaveBufferSkip(save, Size);
}

// The return list: the count, then the code offsets, oldest first; their
// kinds are not stored. The list holds the newest entry first and may be long
// (a script that leaves gosubs by jmp), so one walk fills the reserved words
// from the last.
void WriteReturnList(ScriptContext* ctx, SaveState* save) {
  const int32_t count = ctx->returnList ? TevListGetDataCount(ctx->returnList, ListReturn) : 0;
  Put(save, count);
  const int32_t first = save->position;
  AdvSaveBufferWriteZeros(save, 4 * uint32_t(count));
  if (count == 0 || save->position != first + 4 * count) return;  // a full buffer is logged
  int32_t n = count;
  for (const TevListNode* node = ctx->returnList->next; node && n > 0; node = node->next) {
    if (node->id != ListReturn) continue;
    const auto* entry = reinterpret_cast<const DataEntry*>(node->data);
    const uint32_t value = entry ? entry->value : 0u;
    std::memcpy(save->stateBuffer + first + 4 * --n, &value, sizeof(value));
  }
}
// No running script holds more return entries than the call-depth limit.
int32_t CheckReturnList(SaveState* save) {
  int32_t count = 0;
  return Get(save, &count) && count >= 0 && count <= MaxCallDepth && AdvSaveBufferSkip(save, 4 * uint32_t(count));
}
int32_t ReadReturnList(ScriptContext* ctx, SaveState* save) {
  int32_t count = 0;
  if (!Get(save, &count)) return 0;
  const int64_t left = int64_t{save->loadedLength} - save->position;
  if (count < 0 || int64_t{count} * 4 > left) return 0;
  for (int32_t n = 0; n < count; ++n) {
    uint32_t value = 0;
    Get(save, &value);
    AdvReturnPush(ctx, ListReturn, value, ReturnPlain);
  }
  return 1;
}

// One block of the snapshot: its owner's writer and reader, and the check
// that passes over the block as the reader takes it, restoring nothing.
struct SnapshotBlock {
  const char* name;
  void (*write)(ScriptContext* ctx, SaveState* save);
  int32_t (*read)(ScriptContext* ctx, SaveState* save);
  int32_t (*check)(SaveState* save);
};

// The stored order of the blocks after the thumbnail: which owner writes
// which block (the writers and readers above hand each block to its owner).
constexpr SnapshotBlock SnapshotBlocks[] = {
    {"UserMemory", WriteUserMemory, ReadUserMemory, PassFixed<SaveBlockUserMemory>},
    {"memory stack", WriteMemoryStack, ReadMemoryStack, PassFixed<SaveBlockMemoryStack>},
    {"string registers", WriteStrings, ReadStrings, PassFixed<SaveBlockStrings>},
    {"layer priority", WriteLayerPriority, ReadLayerPriority, PassFixed<SaveBlockLayerPriority>},
    {"ctrl cancel", WriteCtrlCancel, ReadCtrlCancel, PassFixed<SaveBlockCtrlCancel>},
    {"save point mark", WriteSavePointMark, ReadSavePointMark, PassFixed<SaveBlockSavePointMark>},
    {"history ids", WriteHistoryIds, ReadHistoryIds, PassFixed<SaveBlockHistoryIds>},
    {"value stack", WriteValueStack, ReadValueStack, PassFixed<SaveBlockValueStack>},
    {"locals", WriteLocals, ReadLocals, PassFixed<SaveBlockLocals>},
    {"player name", WritePlayerName, ReadPlayerName, PassFixed<SaveBlockPlayerName>},
    {"buttons", WriteButtons, ReadButtons, AdvButtonStateCheck},
    {"choices", WriteChoices, ReadChoices, PassFixed<SaveBlockChoices>},
    {"script thread", WriteScriptThread, ReadScriptThread, PassFixed<SaveBlockScriptThread>},
    {"sprite layers", WriteLayers, ReadLayers, AdvGraphicCheck},
    {"screen effects", WriteEffects, ReadEffects, AdvEffectCheck},
    {"raster fx", WriteRaster, ReadRaster, AdvFxCheck},
    {"music", WriteMusic, ReadMusic, PassFixed<SaveBlockMusic>},
    {"sound effects", WriteSoundEffects, ReadSoundEffects, PassFixed<SaveBlockSoundEffects>},
    {"voices", WriteVoices, ReadVoices, PassFixed<SaveBlockAutopan + SaveBlockBackgroundVoices>},
    {"backlog", WriteBacklog, ReadBacklog, PassFixed<SaveBlockBacklog>},
    {"message window", WriteMessageWindow, ReadMessageWindow, AdvTextWindowCheck},
    {"action sets", WriteActions, ReadActions, AdvActionCheck},
    {"return list", WriteReturnList, ReadReturnList, CheckReturnList},
};

// Takes the thumbnail from the screen (a mosaic with cell size 6 when asked).
void ThumbnailFromScreen(SaveState& state) {
  if (!state.thumbnailPixels) return;
  const StartTaskData* data = AdvGetStartTaskData();
  const bool mosaic = state.mosaicFlag || (data && data->settings.allMosaicThumbnails);
  if (mosaic) {
    TevThumbnailCreateMosaic(state.thumbnailPixels, 0, state.thumbnailWidth, state.thumbnailHeight, 6);
  } else {
    TevThumbnailCreate(state.thumbnailPixels, 0, state.thumbnailWidth, state.thumbnailHeight);
  }
}

// Reads the header; false when it does not hold together.
bool ReadHeader(SaveState& state) {
  SaveFileHeader header{};
  if (!AdvSaveBufferRead(&state, &header, sizeof(header))) return false;
  const int64_t thumbnail = int64_t{header.thumbnailWidth} * header.thumbnailHeight * 4;
  if (header.thumbnailWidth < 0 || header.thumbnailHeight < 0 || header.thumbnailBytes != thumbnail ||
      thumbnail > int64_t{state.loadedLength} - state.position)
    return false;
  if (header.thumbnailBytes != state.thumbnailBytes &&
      !AdvThumbnailResize(&state, header.thumbnailWidth, header.thumbnailHeight))
    return false;
  state.title = header.title;
  std::memcpy(state.saveText, header.saveText, SaveTextSize);
  state.saveText[SaveTextSize - 1] = '\0';
  state.mosaicFlag = header.mosaicFlag;
  state.mark = header.mark;
  state.loadAfterLabel = header.loadAfterLabel;
  state.thumbnailFlag = header.thumbnailFlag;
  return AdvSaveBufferRead(&state, state.thumbnailPixels, static_cast<uint32_t>(header.thumbnailBytes)) != 0;
}

int32_t Restore(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  bool ok = ReadHeader(state);
  if (ok) {
    for (const SnapshotBlock& block : SnapshotBlocks) {
      if (!block.read(ctx, &state)) {
        AdvLog(LogKeyError, "load error : %s", block.name);
        ok = false;
        break;
      }
    }
  }
  if (!ok || state.position != state.loadedLength) {
    AdvLog(LogKeyError, "load error");
    ok = false;
  }
  ctx->code.pc = state.mark;
  return ok ? 1 : 0;
}

// Writes the header, the thumbnail and every block from the position and
// marks the snapshot valid.
void Take(ScriptContext* ctx) {
  SaveState& state = ctx->saveState;
  if (!state.stateBuffer) return;
  state.snapshotIncomplete = 0;
  if (state.thumbnailFlag) ThumbnailFromScreen(state);

  SaveFileHeader header{};
  header.lockWord = 0;
  header.title = state.title;
  std::memcpy(header.saveText, state.saveText, SaveTextSize);
  header.mosaicFlag = state.mosaicFlag;
  header.mark = state.mark;
  header.loadAfterLabel = state.loadAfterLabel;
  header.thumbnailWidth = state.thumbnailWidth;
  header.thumbnailHeight = state.thumbnailHeight;
  header.thumbnailBytes = state.thumbnailPixels ? state.thumbnailBytes : 0;
  header.thumbnailFlag = state.thumbnailFlag;
  if (!state.thumbnailPixels) header.thumbnailWidth = header.thumbnailHeight = 0;
  AdvSaveBufferWrite(&state, &header, sizeof(header));
  if (state.thumbnailPixels) AdvSaveBufferWrite(&state, state.thumbnailPixels, static_cast<uint32_t>(state.thumbnailBytes));

  for (const SnapshotBlock& block : SnapshotBlocks) block.write(ctx, &state);
  state.snapshotValid = 1;
}

// The interpreter and the commands below this folder take and restore
// snapshots through these, handed over before any code of the program runs.
[[maybe_unused]] const bool g_handlersSet = (AdvSnapshotHandlersSet({Take, AdvSnapshotRestore}), true);

}  // namespace

int32_t AdvSnapshotCheck(SaveState* view) {
  for (const SnapshotBlock& block : SnapshotBlocks) {
    if (!block.check(view)) {
      AdvLog(LogKeyError, "load error : %s", block.name);
      return 0;
    }
  }
  if (view->position == view->loadedLength) return 1;
  AdvLog(LogKeyError, "load error : bytes after the last block");
  return 0;
}

void AdvThumbnailRenew(ScriptContext* ctx) {
  if (ctx->saveState.thumbnailFlag) ThumbnailFromScreen(ctx->saveState);
}

int32_t AdvSnapshotRestore(ScriptContext* ctx) {
  g_musicFadeIn = 1;
  return Restore(ctx);
}

// The restore of a history load: the music is reloaded but not faded in.
int32_t AdvSnapshotRestoreForHistory(ScriptContext* ctx) {
  g_musicFadeIn = 0;
  const int32_t result = Restore(ctx);
  g_musicFadeIn = 1;
  return result;
}

}  // namespace adv
