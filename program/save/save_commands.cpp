// The save and load commands of group 0x0a (see save_commands.h).
//
// Slots 0-999 are "save%03d.dat" in the save folder, -1 is "continue.dat"
// where a command says so, 1000 is the previous (packed) snapshot. A load
// reads its file before the script is reset, so a missing or unreadable file
// leaves the game as it was. Slot files are replaced atomically (save, copy)
// or renamed without replacing anything (move), so no slot file is lost
// half-way; a move cut off between its renames is put right at the next
// start. File times are the files' last modification, in local time.
#include "save/save_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "TEV.h"
#include "presentation/action_engine.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "shell/slot_move.h"
#include "shell/system_files.h"
#include "sys/file.h"
#include "sys/text_codec.h"
#include "text/message_layout.h"
#include "text/message_window.h"

namespace adv {
namespace {

// Slot numbers 0 to LastSlot are files; IsSlot and the all-slots scan of CmdIsSave both stop here.
constexpr int32_t LastSlot = 999;
// CmdLoad and CmdSavePoint treat this number as the packed previous snapshot held in memory, not
// as a file.
constexpr int32_t PreviousSnapshotSlot = 1000;
constexpr int32_t SaveTextPriority = 4866;  // above the layer priority value
// Passed to AdvButtonDeadTimeStart at the end of every restore, from a slot file, the previous
// snapshot or a history file.
constexpr uint32_t LoadDeadTimeMs = 100;
// The text bytes that follow the operand header in the title buffers of save_get_title and
// save_set_title.
constexpr int32_t MaxTitleText = 260;
// A slot file copied whole is at most this large (larger ones are not save files).
constexpr size_t CopyLimit = 64u << 20;
// load_thumbnail takes this operand as "no image": it sets thumbnailFlag to 1 and leaves the
// thumbnail pixels as they are.
constexpr uint32_t EmptyTextOperand = 0x0FFFFFFF;

// Casting both sides to unsigned turns every negative slot into a huge value, so one comparison
// rejects both ends; for example -1 becomes 0xFFFFFFFF, which is above 999.
bool IsSlot(int32_t slot) { return static_cast<uint32_t>(slot) <= static_cast<uint32_t>(LastSlot); }

// Returns a reference into the start task's settings, so an assignment through it changes the
// stored setting directly; -1 stands for no newest slot (see CmdDeleteFile).
int32_t& NewestSlot() { return AdvGetStartTaskData()->settings.newestSaveSlot; }

std::string SlotPath(int32_t slot) { return AdvSaveSlotPath(slot); }

// Opens a slot file for reading; logs and gives a closed file when it is
// missing or cannot be opened.
sys::File SlotFileOpen(const std::string& path, int32_t slot) {
  // Existence is tested first, so a missing slot and a slot that cannot be opened give different
  // log lines; the default File tests false in both cases.
  if (!sys::fileExists(path)) {
    AdvLog(LogKeyCommand, "No SaveData. Therefore disregards");
    return sys::File();
  }
  sys::File file(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  if (!file) AdvLog(LogKeyCommand, "open error SaveFileNo(%d)", slot);
  return file;
}

// The file's last modification in local time.
bool FileTime(const std::string& path, struct tm* out) {
  struct stat info;
  // stat needs the resolved path, not the slot path as written.
  if (::stat(sys::resolvePath(path).c_str(), &info) != 0) return false;
  // localtime_r fills the caller's tm; a failed conversion also gives false.
  return ::localtime_r(&info.st_mtime, out) != nullptr;
}

bool SlotTime(int32_t slot, struct tm* out) {
  const std::string path = SlotPath(slot);
  // The file is opened only so that a missing or unopenable slot is logged and rejected; the time
  // itself is read by path, and the handle closes when the function returns.
  sys::File file = SlotFileOpen(path, slot);
  return file && FileTime(path, out);
}

void TempWrite(ScriptContext* ctx, int32_t index, int32_t value) {
  // Script-supplied indexes outside tempMemory are ignored, so a script can pass -1 for any field
  // it does not want.
  if (index >= 0 && index < TempMemorySize) ctx->tempMemory[index] = value;
}

// A slot or history file read whole and checked (AdvSaveImageParts): the
// commands that show part of a save without loading it take nothing from a
// file that does not hold together. False, logged, when the file is missing,
// cannot be read or does not check out.
bool SlotImageRead(const std::string& path, int32_t slot, sys::WholeFile* file, SaveImageParts* parts) {
  if (!sys::fileExists(path)) {
    AdvLog(LogKeyCommand, "No SaveData. Therefore disregards");
    return false;
  }
  *file = sys::readWholeFile(path, SaveBufferSize);
  if (!file->ok()) {
    AdvLog(LogKeyCommand, "open error SaveFileNo(%d)", slot);
    return false;
  }
  // parts is filled from the bytes held by *file; each caller keeps that WholeFile in scope for as
  // long as it reads parts.
  if (!AdvSaveImageParts(file->bytes.data(), file->bytes.size(), parts)) {
    AdvLog(LogKeyError, "load error [%s]", path.c_str());
    AdvLog(LogKeyCommand, "open error SaveFileNo(%d)", slot);
    return false;
  }
  return true;
}

// UserMemory word index of a checked save or history file; false for an
// index outside UserMemory.
bool UserMemoryWord(const SaveImageParts& parts, int32_t index, int32_t* value) {
  // Each UserMemory word is 4 bytes; index 3, for example, reads bytes 12 to 15. memcpy copies the
  // word without assuming the file bytes are aligned.
  if (index < 0 || index >= UserMemorySize) return false;
  std::memcpy(value, parts.userMemory + 4 * size_t(index), sizeof(*value));
  return true;
}

// Draws text into the layer's object (a new text sprite, or the layer's
// sprite redrawn) with the save-text font, and queues the layer's showing.
void DrawSaveInfo(ScriptContext* ctx, uint32_t code, int32_t layer, int32_t x, int32_t y, const char* text) {
  // An invalid layer number drops the command before the save font is applied, so there is nothing
  // to restore.
  if (!AdvLayerNumberCheck(layer)) return;
  AdvSaveFontApply();
  SpriteLayer& record = ctx->spriteLayers[layer];
  // An empty layer gets a new object with a text sprite at priority layerPriorityValue +
  // SaveTextPriority. If the sprite cannot be made, the object is released at once and the layer
  // stays empty, so no show is queued.
  if (!record.object) {
    LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, layer);
    if (object) {
      object->hSprite = TevSpriteCreateText(TevGetRender(), text, ctx->layerPriorityValue + SaveTextPriority,
                                            0xFFFFFFFFu);
      if (!object->hSprite) {
        AdvLayerObjectReleaseNow(object);
        object = nullptr;
      } else {
        // The position is set in both its integer and float forms before the object is stored in
        // the layer and applied.
        LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
        record.object = object;
        AdvLayerObjectApply(object);
      }
    }
  } else if (record.object->hSprite) {
    // A layer that already has an object has its sprite redrawn with the text at x, y. An object
    // without a sprite gets no text, but its show is still queued below.
    TevSpriteCreateTextEx(record.object->hSprite, text, x, y, 0xFFFFFFFFu);
  }
  // Runs on every path past the layer check, so later text drawing gets back the font that was in
  // use before.
  AdvSaveFontRestore();
  // code selects which load-show operation is queued; each save-info command passes its own.
  if (record.object) LayerOpQueue(code, layer);
}

// ---- Saving and loading ----

int32_t CmdSave(ScriptContext* ctx) {
  // Pops the slot first, then the flag that makes this slot the newest.
  const int32_t slot = PopInt(ctx);
  const int32_t newest = PopInt(ctx);
  SaveState& state = ctx->saveState;
  // Without a valid snapshot (none taken yet, or cleared by save_point_clear) nothing is written
  // and nothing is logged.
  if (!state.snapshotValid) return 1;
  if (!IsSlot(slot)) {
    AdvLog(LogKeyError, "error : save file no [%d]", slot);
    return 1;
  }
  const std::string path = SlotPath(slot);
  // A snapshot that lost blocks to a full buffer could not be loaded.
  if (state.snapshotIncomplete) {
    AdvLog(LogKeyError, "save error [%s]", path.c_str());
    return 1;
  }
  // The newest slot is recorded before the write starts.
  if (newest) NewestSlot() = slot;
  AdvSaveFileWrite(path.c_str());
  AdvLog(LogKeyCommand, "save  %s", path.c_str());
  return 1;
}

// After a restore: the history id, action sets 7 and 8, the text code's
// advance state, the previous snapshot; a fresh snapshot unless locked and a
// short button dead time.
void AfterRestore(ScriptContext* ctx) {
  action_uninit(&ctx->actionState, 7);
  action_uninit(&ctx->actionState, 8);
  // The click-skip and text-done state is set back to its start values, so the restored scene
  // begins with no skip state from the scene that ran before it.
  ClickSkipAllowed = 0;
  ClickSkipBits = 0;
  ClickSkipEnable = 1;
  TextDoneFlags[0] = 0;
  TextDoneFlags[1] = 0;
  // The previous snapshot is dropped, and then a save point is taken at the restored pc, so a save
  // made straight after the load records the loaded position.
  AdvSnapshotForgetPrevious(ctx);
  AdvSavePointAt(ctx->code.pc);
  AdvButtonDeadTimeStart(ctx, LoadDeadTimeMs);
}

int32_t CmdLoad(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  SaveState& state = ctx->saveState;
  // The packed snapshot is the one CmdSavePoint(1000) makes and CmdIsPrevData reports; it is
  // expanded into the save state before anything is reset.
  if (slot == PreviousSnapshotSlot) {
    if (!AdvSnapshotExpand(&state)) {
      AdvLog(LogKeyError, "load error [prev]");
      return 1;
    }
    AdvLog(LogKeyCommand, "load prev");
  } else if (IsSlot(slot)) {
    const std::string path = SlotPath(slot);
    // AdvSaveFileRead fills the save state from the file; when it fails, the function returns
    // before the reset.
    if (!AdvSaveFileRead(path.c_str())) return 1;
    AdvLog(LogKeyCommand, "load %s", path.c_str());
  } else {
    AdvLog(LogKeyError, "error : load file no [%d]", slot);
    return 1;
  }
  // Order matters here: the reset empties the script state, and the restore then fills it from the
  // save state that was just read.
  AdvScriptReset(ctx);
  AdvSnapshotRestore(ctx);
  // Assigned after AdvSnapshotRestore, so this word holds the value kept from the loaded data
  // whatever the restore put there.
  ctx->systemMemory[509] = ctx->loadedSystemMemory509;
  AfterRestore(ctx);
  // With no after-load label, the interpreter yields. Otherwise a return to the restored pc is
  // pushed and control jumps to the label's code offset, so that routine returns into the loaded
  // scene.
  if (state.loadAfterLabel == -1) {
    ctx->code.yield = 1;
  } else {
    AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain);
    AdvCodeJump(ctx, static_cast<uint32_t>(state.loadAfterLabel));
  }
  return 1;
}

int32_t CmdSavePoint(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  // 1000 packs the current snapshot into the previous one; any other number takes a save point at
  // the current pc and is otherwise used only in the log.
  if (slot == PreviousSnapshotSlot) {
    AdvSnapshotCompress(&ctx->saveState);
  } else {
    AdvSavePointAt(ctx->code.pc);
  }
  AdvLog(LogKeyCommand, "save_point %d", slot);
  return 1;
}

int32_t CmdIsPrevData(ScriptContext* ctx) {
  // A positive raw length means a packed previous snapshot is held, so load 1000 has something to
  // expand.
  const int32_t result = ctx->saveState.previousRawLength > 0 ? 1 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_prev_data", result);
  return 1;
}

int32_t CmdSavePointClear(ScriptContext* ctx) {
  // With snapshotValid cleared, CmdSave writes nothing until a new save point is taken.
  ctx->saveState.snapshotValid = 0;
  AdvSnapshotForgetPrevious(ctx);
  AdvLog(LogKeyCommand, "save_point_clear");
  return 1;
}

int32_t CmdSavePointLock(ScriptContext* ctx) {
  const int32_t value = PopInt(ctx);
  ctx->saveState.savePointLock = value;
  AdvLog(LogKeyCommand, "save_point_lock %d", value);
  return 1;
}

int32_t CmdSetLoadAfterProcess(ScriptContext* ctx) {
  const int32_t label = PopInt(ctx);
  // -1 is kept as the "no label" marker that CmdLoad tests. Any other label is turned into a code
  // offset here, and CmdLoad later jumps to that offset.
  ctx->saveState.loadAfterLabel =
      label == -1 ? -1 : static_cast<int32_t>(AdvLabelOffset(ctx->tables, static_cast<uint32_t>(label)));
  AdvLog(LogKeyCommand, "set_load_after_process %d", label);
  return 1;
}

int32_t CmdSaveSystemData(ScriptContext*) {
  StartTaskData* data = AdvGetStartTaskData();
  // Both the system data and the access data are written from the same start-task record.
  AdvSystemDataWrite(data);
  AdvAccessWrite(data);
  return 1;
}

// ---- History jump files ----

int32_t CmdHistorySave(ScriptContext*) {
  AdvHistorySave();
  return 1;
}

int32_t CmdHistoryLoad(ScriptContext* ctx) {
  const auto id = static_cast<uint32_t>(PopInt(ctx));
  std::string path;
  // When the path cannot be made, the log shows whatever path holds; either failure sets result 0
  // and changes no state.
  if (!AdvHistPathMake(id, &path) || !AdvFileExists(path.c_str())) {
    AdvLog(LogKeyError, "history_load [%s] - path not enough length or not found", path.c_str());
    AdvSetResult(ctx, 0);
    return 1;
  }
  AdvLog(LogKeyCommand, "history_load [%s]", path.c_str());
  if (!AdvSaveFileRead(path.c_str())) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  // AdvScriptReset and the restore run in between, so the history-skip pair is copied out first
  // and written back last; skipping therefore carries across the load.
  const int32_t historySkip = ctx->historySkip;
  const int32_t historySkipTarget = ctx->historySkipTarget;
  AdvScriptReset(ctx);
  AdvSnapshotRestoreForHistory(ctx);
  // Unlike CmdLoad, this word is taken from a different loaded word plus one.
  ctx->systemMemory[509] = ctx->loadedSystemMemory511 + 1;
  AfterRestore(ctx);
  ctx->historySkip = historySkip;
  ctx->historySkipTarget = historySkipTarget;
  ctx->code.yield = 1;
  AdvLog(LogKeyCommand, "history_load ok [%s]", path.c_str());
  // -1 marks a load that succeeded; the failure paths above set 0.
  AdvSetResult(ctx, -1);
  return 1;
}

int32_t CmdIsHistsave(ScriptContext* ctx) {
  const auto id = static_cast<uint32_t>(PopInt(ctx));
  std::string path;
  const int32_t result = AdvHistPathMake(id, &path) && AdvFileExists(path.c_str()) ? 1 : 0;
  AdvSetResult(ctx, result);
  return 1;
}

int32_t CmdHistsaveGetUsermemory(ScriptContext* ctx) {
  const auto id = static_cast<uint32_t>(PopInt(ctx));
  const int32_t index = PopInt(ctx);
  std::string path;
  // On any failure below, the command returns without setting a result.
  if (!AdvHistPathMake(id, &path)) return 1;
  sys::WholeFile file;
  SaveImageParts parts{};
  int32_t value = 0;
  // The id doubles as the slot number in the log lines of SlotImageRead.
  if (!SlotImageRead(path, static_cast<int32_t>(id), &file, &parts) || !UserMemoryWord(parts, index, &value))
    return 1;
  AdvSetResult(ctx, value);
  AdvLog(LogKeyCommand, "[%d] histsave_get_usermemory", value);
  return 1;
}

// ---- Slot files ----

int32_t CmdIsSave(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  // A slot counts only when its file opens and is longer than zero bytes, so an empty file reads
  // as "no save".
  auto hasData = [](int32_t n) {
    sys::File file(SlotPath(n), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    return file && sys::fileSize(file.handle()) > 0;
  };
  int32_t result = 0;
  if (slot == -1) {
    // -1 asks whether any slot holds data; the scan stops at the first one found. If only slot 5
    // has data, the loop ends after n = 5 with result 1.
    for (int32_t n = 0; n <= LastSlot && !result; ++n) result = hasData(n) ? 1 : 0;
  } else {
    result = hasData(slot) ? 1 : 0;
  }
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_save %d", result, slot);
  return 1;
}

int32_t CmdSaveGetUsermemory(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const int32_t index = PopInt(ctx);
  sys::WholeFile file;
  SaveImageParts parts{};
  int32_t value = 0;
  // Nothing is set when the file does not check out or the index is outside UserMemory.
  if (!SlotImageRead(SlotPath(slot), slot, &file, &parts) || !UserMemoryWord(parts, index, &value)) return 1;
  AdvSetResult(ctx, value);
  AdvLog(LogKeyCommand, "[%d] save_get_usermemory", value);
  return 1;
}

int32_t CmdGetNewSavefile(ScriptContext* ctx) {
  const int32_t newest = NewestSlot();
  AdvSetResult(ctx, newest);
  AdvLog(LogKeyCommand, "[%d] get_new_savefile", newest);
  return 1;
}

int32_t CmdDeleteFile(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const std::string path = SlotPath(slot);
  const int32_t result = sys::fileDelete(path) ? 1 : 0;
  // The newest slot is cleared only when the delete succeeded and the deleted file was that slot.
  if (result && slot == NewestSlot()) NewestSlot() = -1;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "delete_file %s", path.c_str());
  return 1;
}

int32_t CmdMoveFile(ScriptContext* ctx) {
  // a is popped first, but b is passed first to both AdvSaveSlotsMove and
  // AdvNewestSlotFollowsMove.
  const int32_t a = PopInt(ctx);
  const int32_t b = PopInt(ctx);
  bool moved = false;
  const int32_t result = AdvSaveSlotsMove(b, a, &moved);
  // The newest slot follows its file; it stays when no file moved.
  if (moved) AdvNewestSlotFollowsMove(&NewestSlot(), b, a);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "move_file %s, %s", AdvSaveNumberedPath(a).c_str(), AdvSaveNumberedPath(b).c_str());
  return 1;
}

int32_t CmdCopyFile(ScriptContext* ctx) {
  // The destination is popped first, then the source.
  const int32_t destination = PopInt(ctx);
  const int32_t source = PopInt(ctx);
  const std::string from = SlotPath(source);
  const std::string to = SlotPath(destination);
  int32_t result = 0;
  sys::WholeFile file = sys::readWholeFile(from, CopyLimit);
  struct stat info;
  // Result 1 needs all three steps: the whole source is read within CopyLimit, its times are read,
  // and it is written atomically to the destination.
  if (file.ok() && ::stat(sys::resolvePath(from).c_str(), &info) == 0 &&
      sys::writeFileAtomic(to, file.bytes.data(), file.bytes.size())) {
    // The copy keeps the source's time, as the slot list shows it.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, sys::resolvePath(to).c_str(), times, 0);
    // The newest slot moves to the copy when the source was the newest.
    if (source == NewestSlot()) NewestSlot() = destination;
    result = 1;
  }
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "copy_file %s, %s", to.c_str(), from.c_str());
  return 1;
}

int32_t CmdSaveLock(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  // The file is opened for reading and writing but only if it exists; a missing slot is logged and
  // left alone.
  sys::File file(SlotPath(slot), sys::GenericRead | sys::GenericWrite, sys::FileShareRead, sys::OpenExisting, 0);
  if (!file) {
    AdvLog(LogKeyCommand, "save_lock not open SaveFileNo(%d)", slot);
    return 1;
  }
  // The lock word changes; the time the slot list shows does not.
  struct stat info;
  // The times are taken before the write so that futimens can put them back afterwards.
  const bool haveTime = ::fstat(file.handle(), &info) == 0;
  sys::fileSeek(file.handle(), 0, sys::FileBegin);
  // value overwrites the first four bytes of the slot file.
  sys::fileWrite(file.handle(), &value, sizeof(value));
  if (haveTime) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(file.handle(), times);
  }
  AdvLog(LogKeyCommand, "save_lock %d, %d", slot, value);
  return 1;
}

int32_t CmdIsSaveLock(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const auto result = static_cast<int32_t>(AdvSaveLockRead(slot));
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_save_lock", result);
  return 1;
}

// ---- Slot times ----

int32_t CmdSaveGetTimeNum(ScriptContext* ctx) {
  // After the slot come three tempMemory indexes that receive the hour, minute and second.
  const int32_t slot = PopInt(ctx);
  const int32_t hour = PopInt(ctx);
  const int32_t minute = PopInt(ctx);
  const int32_t second = PopInt(ctx);
  struct tm time {};
  // A missing file writes nothing, so the temp words keep their old values. For a file stamped
  // 14:05:09 with indexes 10, 11 and 12, temp[10] = 14, temp[11] = 5 and temp[12] = 9.
  if (!SlotTime(slot, &time)) return 1;
  TempWrite(ctx, hour, time.tm_hour);
  TempWrite(ctx, minute, time.tm_min);
  TempWrite(ctx, second, time.tm_sec);
  return 1;
}

int32_t CmdSaveGetDateNum(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const int32_t year = PopInt(ctx);
  const int32_t month = PopInt(ctx);
  const int32_t day = PopInt(ctx);
  const int32_t weekday = PopInt(ctx);
  struct tm time {};
  if (!SlotTime(slot, &time)) return 1;
  // The tm fields are adjusted to script form: the full year, month 1-12 (tm_mon 0 becomes 1), and
  // the weekday 0-6 starting from Sunday.
  TempWrite(ctx, year, time.tm_year + 1900);
  TempWrite(ctx, month, time.tm_mon + 1);
  TempWrite(ctx, day, time.tm_mday);
  TempWrite(ctx, weekday, time.tm_wday);
  return 1;
}

struct DrawArgs {
  int32_t layer, slot, x, y;
};

// Pops y, x, slot, layer (pushed in that order).
DrawArgs PopDrawArgs(ScriptContext* ctx) {
  DrawArgs args{};
  args.layer = PopInt(ctx);
  args.slot = PopInt(ctx);
  args.x = PopInt(ctx);
  args.y = PopInt(ctx);
  return args;
}

// Indexed by tm_wday, Sunday first; each entry is converted with sys::cp932 before it is drawn.
const char* const WeekdayNames[7] = {"日", "月", "火", "水", "木", "金", "土"};

int32_t CmdSaveGetTime(ScriptContext* ctx) {
  // The mode is pushed first, so it is popped last.
  const DrawArgs args = PopDrawArgs(ctx);
  const int32_t mode = PopInt(ctx);
  struct tm time {};
  // The file time is read before the mode is checked, so a missing slot is logged even for a mode
  // that draws nothing.
  if (!SlotTime(args.slot, &time)) return 1;
  char text[64];
  // For 9:05:03, mode 0 gives "09:05:03" and mode 1 gives "09:05".
  if (mode == 0) {
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
  } else if (mode == 1) {
    std::snprintf(text, sizeof(text), "%02d:%02d", time.tm_hour, time.tm_min);
  } else {
    return 1;  // no text for other modes
  }
  DrawSaveInfo(ctx, OpLoadShowD, args.layer, args.x, args.y, text);
  return 1;
}

int32_t CmdSaveGetDate(ScriptContext* ctx) {
  const DrawArgs args = PopDrawArgs(ctx);
  const int32_t mode = PopInt(ctx);
  std::string text;
  // Nothing is drawn when the mode is not 0 or 1, or when the slot's time cannot be read.
  if (AdvSaveDateText(args.slot, mode, &text)) DrawSaveInfo(ctx, OpLoadShowE, args.layer, args.x, args.y, text.c_str());
  return 1;
}

// ---- Save information on screen ----

int32_t CmdSaveGetTitle(ScriptContext* ctx) {
  const DrawArgs args = PopDrawArgs(ctx);
  AdvLog(LogKeyCommand, "save_get_title  %d, %d, %d, %d", args.layer, args.slot, args.x, args.y);
  sys::WholeFile file;
  SaveImageParts parts{};
  if (!SlotImageRead(SlotPath(args.slot), args.slot, &file, &parts)) return 1;
  // The buffer is zeroed, and AdvGetTextOperand writes a header before the text, so the text
  // starts at TextArgHeaderSize.
  char buffer[TextArgHeaderSize + MaxTitleText] = {};
  // The saved title is a text operand (see CmdSaveSetTitle), looked up in the tables loaded now.
  AdvGetTextOperand(buffer, ctx->tables, parts.title, sizeof(buffer));
  DrawSaveInfo(ctx, OpLoadShow6, args.layer, args.x, args.y, buffer + TextArgHeaderSize);
  return 1;
}

int32_t CmdGetSaveText(ScriptContext* ctx) {
  const DrawArgs args = PopDrawArgs(ctx);
  AdvLog(LogKeyCommand, "get_save_text  %d, %d, %d, %d", args.layer, args.slot, args.x, args.y);
  sys::WholeFile file;
  SaveImageParts parts{};
  if (!SlotImageRead(SlotPath(args.slot), args.slot, &file, &parts)) return 1;
  // One extra zero byte ends the copy even when the stored text fills all SaveTextSize bytes.
  std::vector<char> text(SaveTextSize + 1, '\0');
  std::memcpy(text.data(), parts.saveText, SaveTextSize);
  std::vector<char> plain(SaveTextSize, '\0');
  const SaveState& state = ctx->saveState;
  // Tags are stripped and the text is fitted to the rectangle and font size that
  // save_set_text_rect and save_set_font_size stored.
  AdvTextStripTags(plain.data(), text.data(), state.saveTextWidth, state.saveTextHeight, state.font.size);
  plain[SaveTextSize - 1] = '\0';
  DrawSaveInfo(ctx, OpLoadShow10, args.layer, args.x, args.y, plain.data());
  return 1;
}

int32_t CmdThumbnailSet(ScriptContext* ctx) {
  const DrawArgs args = PopDrawArgs(ctx);
  AdvLog(LogKeyCommand, "thumbnail_set  %d, %d, %d, %d", args.layer, args.slot, args.x, args.y);
  sys::WholeFile file;
  SaveImageParts thumbnail{};
  if (!SlotImageRead(SlotPath(args.slot), args.slot, &file, &thumbnail)) return 1;
  // The file is read and checked before the layer number, so a bad slot returns first.
  if (!AdvLayerNumberCheck(args.layer)) return 1;
  SpriteLayer& record = ctx->spriteLayers[args.layer];
  int32_t atX = args.x;
  int32_t atY = args.y;
  if (!record.object) {
    LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, args.layer);
    if (!object) return 1;
    object->hSprite = TevSpriteCreate(TevGetRender(), thumbnail.thumbnailWidth, thumbnail.thumbnailHeight,
                                      ctx->layerPriorityValue + SaveTextPriority);
    if (!object->hSprite) {
      AdvLayerObjectReleaseNow(object);
      return 1;
    }
    LayerObjectSetBasePosition(object, args.x, args.y, 0, static_cast<float>(args.x), static_cast<float>(args.y));
    record.object = object;
    AdvLayerObjectApply(object);
    // A new sprite is already placed at x, y, so the pixels go to its origin; an existing sprite
    // takes them at x, y inside it.
    atX = atY = 0;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (uint32_t* pixels = TevSpriteLock(record.object->hSprite, &width, &height)) {
    // Copied where the sprite has room; the rest of the thumbnail is cut off.
    for (int32_t row = 0; row < thumbnail.thumbnailHeight; ++row) {
      const int64_t y = int64_t{atY} + row;
      if (y < 0 || y >= height) continue;
      // Clipping example: with a sprite width of 100, atX -10 and a thumbnail width of 40, left is
      // 0 and right is min(30, 100) = 30, so 30 pixels are copied, starting from thumbnail column
      // 10. The 64-bit sums cannot overflow.
      const int64_t left = std::max<int64_t>(atX, 0);
      const int64_t right = std::min<int64_t>(int64_t{atX} + thumbnail.thumbnailWidth, width);
      if (left >= right) continue;
      const uint8_t* source = thumbnail.thumbnail + 4 * (int64_t{row} * thumbnail.thumbnailWidth + (left - atX));
      std::memcpy(pixels + y * width + left, source, static_cast<size_t>(right - left) * 4);
    }
    TevSpriteUnlock(record.object->hSprite);
  }
  // The show is queued even when the sprite could not be locked.
  LayerOpQueue(OpLoadShow5, args.layer);
  return 1;
}

int32_t CmdLoadThumbnail(ScriptContext* ctx) {
  const auto operand = static_cast<uint32_t>(PopInt(ctx));
  SaveState& state = ctx->saveState;
  if (operand == EmptyTextOperand) {
    state.thumbnailFlag = 1;
    return 1;
  }
  state.thumbnailFlag = 0;
  char name[FileNameSize + 1] = {};
  // The name is resolved from the file operand; the image is loaded at the game size.
  AdvGetFileOperand(name, ctx->tables, operand, 1);
  const ProgramValues& values = AdvProgramValues();
  SpriteRecord* sprite = AdvSpriteLoadThreadSafe(name, values.gameWidth, values.gameHeight, 0);
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  if (sprite) {
    if (const uint32_t* locked = TevSpriteLock(sprite, &width, &height)) {
      // The pixels are copied out so the sprite can be released before the save state is written.
      if (width > 0 && height > 0) pixels.assign(locked, locked + int64_t{width} * height);
      TevSpriteUnlock(sprite);
    }
    TevSpriteRelease(TevGetRender(), sprite);
  }
  // Without a thumbnail buffer, the command returns before its log line.
  if (!state.thumbnailPixels) return 1;
  // An image that could not be loaded leaves a zeroed thumbnail instead of the old one.
  if (pixels.empty()) {
    std::memset(state.thumbnailPixels, 0, static_cast<size_t>(state.thumbnailBytes));
  } else {
    const StartTaskData* data = AdvGetStartTaskData();
    // A mosaic is made when this save state asks for one or when the setting applies it to all
    // thumbnails; otherwise the image is scaled plainly to the thumbnail size.
    if (state.mosaicFlag || data->settings.allMosaicThumbnails) {
      TevThumbnailCreateMosaicEx(state.thumbnailPixels, state.thumbnailWidth, state.thumbnailHeight, pixels.data(),
                                 width, height, 6);
    } else {
      TevThumbnailCreateEx(state.thumbnailPixels, state.thumbnailWidth, state.thumbnailHeight, pixels.data(), width,
                           height);
    }
  }
  AdvLog(LogKeyCommand, "load_thumbnail %s", name);
  return 1;
}

int32_t CmdThumbnailRenew(ScriptContext* ctx) {
  AdvThumbnailRenew(ctx);
  AdvLog(LogKeyCommand, "thumbnail_renew");
  return 1;
}

// ---- Settings of the save state ----

int32_t CmdSaveSetTitle(ScriptContext* ctx) {
  const int32_t title = PopInt(ctx);
  // The operand is stored, not the text; the buffer serves only the log line, and save_get_title
  // resolves the operand again later.
  ctx->saveState.title = title;
  char buffer[TextArgHeaderSize + MaxTitleText] = {};
  AdvGetTextOperand(buffer, ctx->tables, static_cast<uint32_t>(title), sizeof(buffer));
  AdvLog(LogKeyCommand, "save_set_title %s", buffer + TextArgHeaderSize);
  return 1;
}

int32_t CmdSaveSetText(ScriptContext* ctx) {
  TextArg<TextArgHeaderSize + SaveTextSize> text = PopText<TextArgHeaderSize + SaveTextSize>(ctx);
  // The expanded text is cut at SaveTextSize - 1 bytes by forcing the last byte to zero.
  AdvTextExpand(ctx->saveState.saveText, text.text());
  ctx->saveState.saveText[SaveTextSize - 1] = '\0';
  AdvLog(LogKeyCommand, "save_set_text %s", ctx->saveState.saveText);
  return 1;
}

int32_t CmdSaveSetThumbnailSize(ScriptContext* ctx) {
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  // A refused size is logged as an error, and the command line is still logged after it.
  if (!AdvThumbnailResize(&ctx->saveState, width, height))
    AdvLog(LogKeyError, "save_set_thumbnail_size : size refused %d, %d", width, height);
  AdvLog(LogKeyCommand, "save_set_thumbnail_size  %d, %d", width, height);
  return 1;
}

int32_t CmdSaveThumbnailMosaicSet(ScriptContext* ctx) {
  const int32_t flag = PopInt(ctx);
  ctx->saveState.mosaicFlag = flag;
  AdvLog(LogKeyCommand, "save_thumbnail_mosaic_set %d", flag);
  return 1;
}

int32_t CmdSaveSetTextRect(ScriptContext* ctx) {
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  ctx->saveState.saveTextWidth = width;
  ctx->saveState.saveTextHeight = height;
  AdvLog(LogKeyCommand, "save_set_text_rect  %d, %d", width, height);
  return 1;
}

int32_t CmdSaveSetFontSize(ScriptContext* ctx) {
  const int32_t size = PopInt(ctx);
  // The value is narrowed to 16 bits; 70000, for example, is stored as 4464 (70000 - 65536). The
  // type and effect setters below narrow the same way.
  ctx->saveState.font.size = static_cast<int16_t>(size);
  AdvLog(LogKeyCommand, "save_set_font_size %d", size);
  return 1;
}

int32_t CmdSaveSetFontType(ScriptContext* ctx) {
  const int32_t type = PopInt(ctx);
  ctx->saveState.font.type = static_cast<int16_t>(type);
  AdvLog(LogKeyCommand, "save_set_font_type %d", type);
  return 1;
}

int32_t CmdSaveSetFontEffect(ScriptContext* ctx) {
  const int32_t effect = PopInt(ctx);
  ctx->saveState.font.effect = static_cast<int16_t>(effect);
  AdvLog(LogKeyCommand, "save_set_font_effect %d", effect);
  return 1;
}

int32_t CmdSaveSetFontColor(ScriptContext* ctx) {
  // The text colour is popped first, then the effect colour.
  const auto colour = static_cast<uint32_t>(PopInt(ctx));
  const auto effectColour = static_cast<uint32_t>(PopInt(ctx));
  ctx->saveState.font.colour = colour;
  ctx->saveState.font.effectColour = effectColour;
  AdvLog(LogKeyCommand, "save_set_font_color 0x%06X, 0x%06X", colour, effectColour);
  return 1;
}

}  // namespace

bool AdvSaveDateText(int32_t slot, int32_t mode, std::string* text) {
  // Modes other than 0 and 1 give false before the file is touched.
  if (mode != 0 && mode != 1) return false;
  struct tm time {};
  if (!SlotTime(slot, &time)) return false;
  char buffer[64];
  const int year = time.tm_year + 1900;
  if (mode == 0) {
    // %02d prints all four digits of the year; for March 7, mode 0 ends in "/03/07", and mode 1
    // adds the weekday name in parentheses.
    std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%02d", year, time.tm_mon + 1, time.tm_mday);
  } else {
    std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%02d (%s)", year, time.tm_mon + 1, time.tm_mday,
                  sys::cp932(WeekdayNames[time.tm_wday % 7]));
  }
  *text = buffer;
  return true;
}

namespace {

// Binds the handlers of group 0x0a in the CommandGroupTable.
void BindCommands() {
  // Each line maps a command of the group to its handler; AdvCommandGroupAdd runs this binder
  // during static initialisation through g_commandsAdded.
  AdvCommandBind(Command::save, CmdSave);
  AdvCommandBind(Command::load, CmdLoad);
  AdvCommandBind(Command::save_set_title, CmdSaveSetTitle);
  AdvCommandBind(Command::save_get_time_num, CmdSaveGetTimeNum);
  AdvCommandBind(Command::save_set_thumbnail_size, CmdSaveSetThumbnailSize);
  AdvCommandBind(Command::thumbnail_set, CmdThumbnailSet);
  AdvCommandBind(Command::save_get_title, CmdSaveGetTitle);
  AdvCommandBind(Command::save_set_font_size, CmdSaveSetFontSize);
  AdvCommandBind(Command::save_get_date_num, CmdSaveGetDateNum);
  AdvCommandBind(Command::is_save, CmdIsSave);
  AdvCommandBind(Command::save_get_usermemory, CmdSaveGetUsermemory);
  AdvCommandBind(Command::save_point, CmdSavePoint);
  AdvCommandBind(Command::save_thumbnail_mosaic_set, CmdSaveThumbnailMosaicSet);
  AdvCommandBind(Command::save_get_time, CmdSaveGetTime);
  AdvCommandBind(Command::save_get_date, CmdSaveGetDate);
  AdvCommandBind(Command::save_set_text_rect, CmdSaveSetTextRect);
  AdvCommandBind(Command::get_save_text, CmdGetSaveText);
  AdvCommandBind(Command::get_new_savefile, CmdGetNewSavefile);
  AdvCommandBind(Command::save_set_text, CmdSaveSetText);
  AdvCommandBind(Command::thumbnail_renew, CmdThumbnailRenew);
  AdvCommandBind(Command::save_set_font_type, CmdSaveSetFontType);
  AdvCommandBind(Command::set_load_after_process, CmdSetLoadAfterProcess);
  AdvCommandBind(Command::save_system_data, CmdSaveSystemData);
  AdvCommandBind(Command::save_set_font_effect, CmdSaveSetFontEffect);
  AdvCommandBind(Command::save_set_font_color, CmdSaveSetFontColor);
  AdvCommandBind(Command::delete_file, CmdDeleteFile);
  AdvCommandBind(Command::move_file, CmdMoveFile);
  AdvCommandBind(Command::copy_file, CmdCopyFile);
  AdvCommandBind(Command::load_thumbnail, CmdLoadThumbnail);
  AdvCommandBind(Command::save_lock, CmdSaveLock);
  AdvCommandBind(Command::is_save_lock, CmdIsSaveLock);
  AdvCommandBind(Command::is_prev_data, CmdIsPrevData);
  AdvCommandBind(Command::save_point_clear, CmdSavePointClear);
  AdvCommandBind(Command::save_point_lock, CmdSavePointLock);
  AdvCommandBind(Command::history_save, CmdHistorySave);
  AdvCommandBind(Command::history_load, CmdHistoryLoad);
  AdvCommandBind(Command::is_histsave, CmdIsHistsave);
  AdvCommandBind(Command::histsave_get_usermemory, CmdHistsaveGetUsermemory);
}

// Nothing below this folder names it: the table runs this binder with its
// own groups from the start on.
[[maybe_unused]] const bool g_commandsAdded = (AdvCommandGroupAdd(BindCommands), true);

}  // namespace

}  // namespace adv
