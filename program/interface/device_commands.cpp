// Device queries and miscellaneous commands (see device_commands.h).
// Arguments are listed in push order, so each handler pops them last first.
// A cell argument is an index into TempMemory; -1, or any index outside it,
// is not written.
//
// The machine facts come from the system layer's stand-ins: the network is
// alive when an interface other than loopback is up; the digitizer is SDL's
// touch devices; memory is the kernel's report (the page file being memory
// plus swap); disk space is that of the save folder's file system; the
// version is what current Windows tells a program that declares no
// compatibility (6.2, build 9200); the adapters are the displays.
#include "interface/device_commands.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "TEV.h"
#include "interface/debug_commands.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_loop.h"
#include "shell/program_values.h"
#include "shell/script_paths.h"
#include "sys/clock.h"
#include "sys/display.h"
#include "sys/file.h"
#include "sys/machine.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace adv {
namespace {

// The window title's limit (bytes, the 4-byte text id included).
constexpr size_t TitleLimit = 260 + TextArgHeaderSize;

// The version a program without a compatibility declaration is told.
constexpr int32_t VersionMajor = 6;
constexpr int32_t VersionMinor = 2;
constexpr int32_t VersionBuild = 9200;
constexpr int32_t VersionPlatform = 2;           // the NT family
constexpr int32_t VersionSuiteMask = 0x100;       // single-user terminal services, as a desktop reports
constexpr int32_t VersionProductWorkstation = 1;

// A 0/1 flag shared by the whole process, set by set_user_flag and read by get_user_flag and
// AdvUserFlag; it is not kept in ScriptContext.
uint8_t g_userFlag = 0;

// ---- Access states ----

// Where a file operand's access state lives: a File.dat record, or the
// access-list entry of a name File.dat does not hold.
struct AccessTarget {
  int32_t record = -1;  // File.dat record, -1 when the name is not in File.dat
  std::string name;     // the name for the access list
};

// A string-reference operand names the file by text and is looked up in File.dat; any other
// operand is taken as the record number itself. The name is kept so that a miss can fall back to
// the access list.
AccessTarget ResolveAccess(ScriptContext* ctx, uint32_t operand) {
  AccessTarget target;
  if (IsStringRefOperand(operand)) {
    target.name = AdvOperandFileText(ctx, operand);
    // The search compares whole 32-byte records.
    char padded[FileNameSize] = {};
    // A name of FileNameSize bytes or more is cut to FileNameSize bytes; a shorter one is
    // zero-padded, since the lookup compares whole records.
    std::memcpy(padded, target.name.data(), std::min<size_t>(target.name.size(), sizeof(padded)));
    target.record = AdvFileListFind(ctx->tables, padded);
  } else {
    // No range check here; AccessByte checks the range where update_access and reset_access write.
    target.record = static_cast<int32_t>(operand);
  }
  return target;
}

// Four records share a byte, two bits each: record 9 is in byte 2, bits 2 to 3. Through the
// unsigned cast a negative record becomes a huge index that fails the length check, so the result
// is null.
uint8_t* AccessByte(int32_t record) {
  StartTaskData* data = AdvGetStartTaskData();
  const auto index = static_cast<uint32_t>(record);
  if (!data || !data->accessBitmap || (index >> 2) >= data->accessBitmapLength) return nullptr;
  return &data->accessBitmap[index >> 2];
}

// A File.dat record reads its state from the bitmap; an unlisted name reads the access list, and
// gives 0 when it is not there either.
uint32_t AccessStateOf(ScriptContext* ctx, uint32_t operand) {
  const AccessTarget target = ResolveAccess(ctx, operand);
  if (target.record >= 0) return AdvAccessState(static_cast<uint32_t>(target.record));
  const AccessEntry* entry = AdvAccessFind(target.name.c_str());
  return entry ? entry->state : 0;
}

// Pops all eight operands and ORs their states, so a bit is set when any named file has it; an
// EmptyTextValue operand adds nothing.
int32_t CmdGetAccess(ScriptContext* ctx) {
  uint32_t states = 0;
  for (int i = 0; i < 8; ++i) {
    const auto operand = static_cast<uint32_t>(PopInt(ctx));
    if (operand != EmptyTextValue) states |= AccessStateOf(ctx, operand);
  }
  AdvSetResult(ctx, static_cast<int32_t>(states));
  return 1;
}

// Marks a File.dat record; a name File.dat lacks is added to the access list once, as seen and
// new. When the list is full an error is logged and the command still returns 1.
int32_t CmdEntryAccess(ScriptContext* ctx) {
  const AccessTarget target = ResolveAccess(ctx, static_cast<uint32_t>(PopInt(ctx)));
  if (target.record >= 0) {
    AdvAccessMark(static_cast<uint32_t>(target.record));
    return 1;
  }
  if (AdvAccessFind(target.name.c_str())) return 1;
  if (!AdvAccessAdd(target.name.c_str(), AccessSeen | AccessNew))
    AdvLog(LogKeyError, "entry filename buffer over '%s'", target.name.c_str());
  return 1;
}

int32_t CmdUpdateAccess(ScriptContext* ctx) {
  const AccessTarget target = ResolveAccess(ctx, static_cast<uint32_t>(PopInt(ctx)));
  if (target.record >= 0) {
    if (uint8_t* byte = AccessByte(target.record))
      *byte &= static_cast<uint8_t>(~(AccessNew << (2 * (target.record & 3))));
    AdvLog(LogKeyCommand, "update_access %d", target.record);
    return 1;
  }
  if (AccessEntry* entry = AdvAccessFind(target.name.c_str())) {
    // For a listed name only AccessNew is cleared, the other state bits stay.
    entry->state &= static_cast<uint8_t>(~AccessNew);
    AdvLog(LogKeyCommand, "update_access '%s'", target.name.c_str());
  } else {
    AdvLog(LogKeyCommand, "update_access entry not file '%s'", target.name.c_str());
  }
  return 1;
}

// A record is cleared only when AccessByte finds it inside the bitmap; a listed name has its state
// set to 0, and an unlisted one is ignored.
int32_t CmdResetAccess(ScriptContext* ctx) {
  const AccessTarget target = ResolveAccess(ctx, static_cast<uint32_t>(PopInt(ctx)));
  if (target.record >= 0) {
    if (AccessByte(target.record)) AdvAccessClear(static_cast<uint32_t>(target.record));
    return 1;
  }
  if (AccessEntry* entry = AdvAccessFind(target.name.c_str())) entry->state = 0;
  return 1;
}

// ---- Shell, window and engine ----

// An address ("http://", "https://") is handed over as it stands. Anything
// else names a file of the game: a relative name is taken from the program
// folder, it must stay inside the game's folders, and the handler gets its
// real name, each component found without regard to letter case as the file
// layer finds names (the operand comes upper-cased).
bool IsAddress(const char* target) {
  return strncasecmp(target, "http://", 7) == 0 || strncasecmp(target, "https://", 8) == 0;
}

int32_t CmdAppExec(ScriptContext* ctx) {
  // Popping the name also marks it as accessed.
  const FileNameArg target = PopFileName(ctx, MarkAccess::Yes);
  const char* folder = TevGetFilePath();
  const std::string folderPath = folder ? sys::resolvePath(folder) : std::string();
  std::string opened;
  if (IsAddress(target.text)) {
    opened = sys::toUtf8(target.text);
  } else if (std::string path; AdvScriptPathAllowed(target.text, &path)) {
    opened = sys::resolvePath(path);
  }
  // The handler gets the target as its one argument, never through a shell;
  // one beginning with "-" would read as an option and is refused.
  if (opened.empty() || !sys::openDocument(opened, folderPath))
    AdvLog(LogKeyError, "app_exec refused or failed : %s", target.text);
  // Logged in every case, after any error line.
  AdvLog(LogKeyCommand, "app_exec  %s", target.text);
  return 1;
}

int32_t CmdSetTitleText(ScriptContext* ctx) {
  const auto operand = static_cast<uint32_t>(PopInt(ctx));
  if (operand != EmptyTextValue) {
    // The text is capped at TitleLimit, text id included; without a window the title stays as it
    // is. In both cases code.yield is set.
    const std::string title = AdvOperandText(ctx, operand, TitleLimit);
    if (auto* window = static_cast<sys::Window*>(TevGetWindowHandle())) sys::windowSetTitle(window, title);
  }
  ctx->code.yield = 1;
  return 1;
}

int32_t CmdIsDebug(ScriptContext* ctx) {
  AdvSetResult(ctx, TevDebugIs());
  return 1;
}

int32_t CmdGetEngineTime(ScriptContext* ctx) {
  // The engine time divided by 10 before the cast: 12345 gives 1234.
  AdvSetResult(ctx, static_cast<int32_t>(TevtimeGetTime() / 10u));
  return 1;
}

int32_t CmdWorkThreadBegin(ScriptContext* ctx) {
  AdvScriptWorkThreadBegin(ctx);
  return 1;
}

int32_t CmdWorkThreadEnd(ScriptContext* ctx) {
  AdvScriptWorkThreadEnd(ctx);
  return 1;
}

int32_t CmdSetLastProcess(ScriptContext* ctx) {
  // Keeps the label's code offset, not the label number.
  const uint32_t offset = AdvLabelOffset(ctx->tables, static_cast<uint32_t>(PopInt(ctx)));
  ctx->code.lastProcessLabel = static_cast<int32_t>(offset);
  AdvLog(LogKeyCommand, "set_last_process 0x%08X", offset);
  return 1;
}

int32_t CmdSavePointMarkClear(ScriptContext* ctx) {
  // Clears the history jump id and both marks, and leaves the save state alone.
  ctx->historyJumpId = 0;
  ctx->savePointMark[0] = 0;
  ctx->savePointMark[1] = 0;
  return 1;
}

int32_t CmdSavePointMark(ScriptContext* ctx) {
  // The current pc becomes the history jump and, unless savePointLock is set, the save mark with
  // position 0 and a new snapshot; the history is saved either way.
  ctx->historyJumpId = static_cast<int32_t>(ctx->code.pc);
  ctx->savePointMark[0] = 0;
  ctx->savePointMark[1] = 0;
  SaveState& save = ctx->saveState;
  if (!save.savePointLock) {
    save.mark = ctx->code.pc;
    save.position = 0;
    AdvSnapshotTake(ctx);
  }
  AdvHistorySave();
  return 1;
}

int32_t CmdPushThreadReturn(ScriptContext* ctx) {
  const auto label = static_cast<uint32_t>(PopInt(ctx));
  // The current pc goes on the thread-return list before the script thread's entry is pointed at
  // the label's offset.
  AdvReturnPush(ctx, ListThreadReturn, ctx->code.pc, ReturnPlain);
  ctx->scriptThread.entryOffset = static_cast<int32_t>(AdvLabelOffset(ctx->tables, label));
  return 1;
}

int32_t CmdDebugOutput(ScriptContext* ctx) {
  // The same formatter as debug_printf, printed under the error key here and under the command key
  // in debug_output_history.
  AdvDebugOutputCore(ctx, LogKeyError);
  return 1;
}

int32_t CmdDebugOutputHistory(ScriptContext* ctx) {
  AdvDebugOutputCore(ctx, LogKeyCommand);
  return 1;
}

// ---- Network and touch ----

int32_t CmdIsNetwork(ScriptContext* ctx) {
  const int32_t alive = sys::networkAlive();
  AdvLog(LogKeyCommand, alive ? "is_network NETWORK_ALIVE_LAN" : "is_network Network is not alive.");
  // The result is 1 or 0, whatever nonzero value networkAlive gives.
  AdvSetResult(ctx, alive ? 1 : 0);
  return 1;
}

int32_t CmdIsTouch(ScriptContext* ctx) {
  const int32_t digitizer = sys::digitizerState();
  int32_t result = 0;
  // Only a ready digitizer asks the engine; none at all, or one not ready, gives 0 with a log
  // line.
  if (digitizer == 0) AdvLog(LogKeyCommand, "is_touch Touch is not alive.");
  else if (digitizer & sys::DigitizerReady) result = TevIsTouch();
  else AdvLog(LogKeyCommand, "is_touch Touch is not ready.");
  AdvSetResult(ctx, result);
  return 1;
}

int32_t CmdTouchEnable(ScriptContext* ctx) {
  TevTouchEnable(PopInt(ctx) != 0);
  return 1;
}

int32_t CmdSetTouchMode(ScriptContext* ctx) {
  TevTouchMode(PopInt(ctx) != 0);
  return 1;
}

int32_t CmdIsTouchMode(ScriptContext* ctx) {
  AdvSetResult(ctx, TevIsTouchMode());
  return 1;
}

// ---- GPU limits ----

// The GPU renderer's device limits, the record its object begins with; null
// under the software renderer, where every limit is 0.
const TevDeviceLimits* GpuLimits() {
  if (!Tev3DIs()) return nullptr;
  return static_cast<const TevDeviceLimits*>(TevGetCore());
}

int32_t CmdGetMaxTextureWidth(ScriptContext* ctx) {
  const TevDeviceLimits* limits = GpuLimits();
  AdvSetResult(ctx, limits ? limits->maxTextureWidth : 0);
  return 1;
}

int32_t CmdGetMaxTextureHeight(ScriptContext* ctx) {
  const TevDeviceLimits* limits = GpuLimits();
  AdvSetResult(ctx, limits ? limits->maxTextureHeight : 0);
  return 1;
}

int32_t CmdIsTexturePow2(ScriptContext* ctx) {
  const TevDeviceLimits* limits = GpuLimits();
  AdvSetResult(ctx, limits && (limits->textureCaps & TEV_TEXTURECAPS_POW2) ? 1 : 0);
  return 1;
}

// In MB, kept to 16 bits as the figure always was.
int32_t CmdGetTextureMemory(ScriptContext* ctx) {
  const TevDeviceLimits* limits = GpuLimits();
  // Bytes to MB, then the low 16 bits: 70000 MB gives 70000 & 0xFFFF = 4464.
  AdvSetResult(ctx, limits ? static_cast<int32_t>((limits->availableTextureMemory >> 20) & 0xFFFF) : 0);
  return 1;
}

int32_t CmdIs3d(ScriptContext* ctx) {
  AdvSetResult(ctx, Tev3DIs());
  return 1;
}

int32_t CmdGetAdapterInfo(ScriptContext* ctx) {
  // The selector is popped first, so it was pushed last. Selector 0 counts displays; 1 to 3 give
  // the width, height or refresh rate only when the adapter's desktop mode is found. Outside the
  // 3D renderer every result is 0.
  const int32_t selector = PopInt(ctx);
  const int32_t adapter = PopInt(ctx);
  int32_t result = 0;
  if (Tev3DIs()) {
    sys::DisplayMode mode{};
    if (selector == 0) result = sys::displayCount();
    else if (selector >= 1 && selector <= 3 && sys::displayDesktopMode(adapter, &mode))
      result = selector == 1 ? mode.width : selector == 2 ? mode.height : sys::displayRefreshRate(adapter);
  }
  AdvSetResult(ctx, result);
  return 1;
}

int32_t CmdSetPow(ScriptContext* ctx) {
  // Only the low 8 bits reach TevSetPow: 257 gives 1.
  TevSetPow(static_cast<uint8_t>(PopInt(ctx)));
  return 1;
}

// ---- Memory, disk and version ----

// v in MB as the result, its bits 52-63 into the high cell.
void SetMegabytes(ScriptContext* ctx, uint64_t value, int32_t highCell) {
  // The result is bits 20 to 51 of the byte count, so 6 GiB gives 6144 with 0 in the cell; a cell
  // outside TempMemory is not written.
  if (highCell >= 0 && highCell < TempMemorySize) ctx->tempMemory[highCell] = static_cast<int32_t>(value >> 52);
  AdvSetResult(ctx, static_cast<int32_t>(static_cast<uint32_t>(value >> 20)));
}

int32_t CmdGetMemoryStatus(ScriptContext* ctx) {
  const int32_t selector = PopInt(ctx);
  const int32_t highCell = PopInt(ctx);
  sys::MemoryStatus status{};
  const bool known = sys::memoryStatus(&status);
  // Selector 0 is the load percentage, with the high cell set to 0; an unknown status or a
  // selector outside 0 to 7 gives 0 in both the result and the cell.
  if (known && selector == 0) {
    if (highCell >= 0 && highCell < TempMemorySize) ctx->tempMemory[highCell] = 0;
    AdvSetResult(ctx, static_cast<int32_t>(status.loadPercent));
    return 1;
  }
  const uint64_t values[8] = {0,
                              status.totalPhysical,
                              status.availablePhysical,
                              status.totalPageFile,
                              status.availablePageFile,
                              status.totalVirtual,
                              status.availableVirtual,
                              status.availableExtendedVirtual};
  // values[0] is never chosen, so the selector indexes the table directly.
  SetMegabytes(ctx, known && selector >= 1 && selector <= 7 ? values[selector] : 0, highCell);
  return 1;
}

int32_t CmdGetDiskFreeSpace(ScriptContext* ctx) {
  const int32_t selector = PopInt(ctx);
  const int32_t highCell = PopInt(ctx);
  sys::DiskSpace space{};
  // Space of the file system that holds the save folder: selector 0 the caller's free bytes, 1 the
  // total, 2 all free bytes; any other selector, or a failed query, gives 0.
  const bool known = sys::diskSpace(sys::resolvePath(AdvProgramValues().saveFolder), &space);
  uint64_t value = 0;
  if (known && selector == 0) value = space.freeToCaller;
  else if (known && selector == 1) value = space.total;
  else if (known && selector == 2) value = space.totalFree;
  SetMegabytes(ctx, value, highCell);
  return 1;
}

int32_t CmdGetOsVersion(ScriptContext* ctx) {
  // Selector 5 gives the minor version, as selector 1 does.
  const int32_t selector = PopInt(ctx);
  // Fixed figures, nothing asked of the system; selectors the switch lacks give 0.
  int32_t result = 0;
  switch (selector) {
    case 0: result = VersionMajor; break;
    case 1: result = VersionMinor; break;
    case 2: result = VersionBuild; break;
    case 3: result = VersionPlatform; break;
    case 5: result = VersionMinor; break;
    case 6: result = VersionSuiteMask; break;
    case 7: result = VersionProductWorkstation; break;
    default: break;  // 4: no service pack; 8: no product-info function
  }
  AdvSetResult(ctx, result);
  return 1;
}

// ---- Gestures ----

int32_t CmdGestureCallSet(ScriptContext* ctx) {
  // The code is popped first, then the label. An out-of-range code is logged and gives result 0;
  // otherwise the slot takes the label's offset, and an offset of 0 reads as no handler in
  // AdvGestureDeliver.
  const int32_t code = PopInt(ctx);
  const auto label = static_cast<uint32_t>(PopInt(ctx));
  if (code < GestureCodeFirst || code > GestureCodeLast) {
    AdvLog(LogKeyError, "gesture_call_set : %s[%d]", sys::cp932("未定義コード"), code);
    AdvSetResult(ctx, 0);
    return 1;
  }
  // Slots count from GestureCodeFirst, so that code uses slot 0.
  ctx->gestureState.labels[code - GestureCodeFirst] = static_cast<int32_t>(AdvLabelOffset(ctx->tables, label));
  // Installed again on each set; gesture_call_reset only zeroes a slot and leaves the callback in
  // place.
  TevSetGesture(reinterpret_cast<intptr_t>(&AdvGestureCallback));
  AdvSetResult(ctx, 1);
  return 1;
}

int32_t CmdGestureCallReset(ScriptContext* ctx) {
  const int32_t code = PopInt(ctx);
  if (code < GestureCodeFirst || code > GestureCodeLast) {
    AdvLog(LogKeyError, "gesture_call_reset : %s[%d]", sys::cp932("未定義コード"), code);
    AdvSetResult(ctx, 0);
    return 1;
  }
  ctx->gestureState.labels[code - GestureCodeFirst] = 0;
  AdvSetResult(ctx, 1);
  return 1;
}

int32_t CmdGetGestureInfo(ScriptContext* ctx) {
  // Reads the last gesture delivered. Selector 0 is the argument, less the monitor's left edge for
  // ids 3, 4 and 6; selectors 1 and 2 give the stored point except for id 7.
  const int32_t selector = PopInt(ctx);
  const GestureRecord& record = ctx->gestureState.last;
  sys::Rect monitor{};
  const int display = sys::displayNearestPoint(record.x, record.y);
  // When no monitor is found, all its edges stay 0 and no offset is subtracted.
  if (display < 0 || !sys::displayBounds(display, &monitor)) monitor = {};
  const uint32_t id = record.gestureId;
  int32_t result = 0;
  switch (selector) {
    case 0:
      result = static_cast<int32_t>(static_cast<uint32_t>(record.argument));
      if (id == 3 || id == 4 || id == 6) result -= monitor.left;
      break;
    case 1:
      // For id 7 the argument holds signed 16-bit halves: 0x00C8FFF6 gives x = -10 and y = 200,
      // each less the monitor's edge.
      result = id == 7 ? static_cast<int16_t>(record.argument & 0xFFFF) - monitor.left : record.x;
      break;
    case 2:
      result = id == 7 ? static_cast<int16_t>((record.argument >> 16) & 0xFFFF) - monitor.top : record.y;
      break;
    case 3: result = static_cast<int32_t>(record.sequenceId); break;
    case 4: result = static_cast<int32_t>(record.instanceId); break;
    default: break;
  }
  AdvSetResult(ctx, result);
  return 1;
}

// ---- Flags, timing and skip capture ----

int32_t CmdIsSceneSkip(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->sceneSkip);
  return 1;
}

int32_t CmdIsMosaicThumbnail(ScriptContext* ctx) {
  const StartTaskData* data = AdvGetStartTaskData();
  const int32_t all = data ? data->settings.allMosaicThumbnails : 0;
  // The save state's mosaic flag ORed with the all-thumbnails setting, which counts as 0 without
  // start-task data.
  AdvSetResult(ctx, ctx->saveState.mosaicFlag | all);
  return 1;
}

int32_t CmdSetReservedValue(ScriptContext* ctx) {
  ctx->reservedValue = PopInt(ctx);
  return 1;
}

int32_t CmdGetUserFlag(ScriptContext* ctx) {
  AdvSetResult(ctx, g_userFlag);
  return 1;
}

int32_t CmdSetUserFlag(ScriptContext* ctx) {
  // Stored as 0 or 1, whatever nonzero value the script gives.
  g_userFlag = PopInt(ctx) != 0 ? 1 : 0;
  return 1;
}

int32_t CmdGetTickCount(ScriptContext* ctx) {
  // Cast to int32_t, so a larger millisecond count keeps only its low 32 bits.
  AdvSetResult(ctx, static_cast<int32_t>(sys::timeMs()));
  return 1;
}

int32_t CmdSleep(ScriptContext* ctx) {
  // A negative time would be an endless sleep: it does not sleep at all.
  const int32_t ms = PopInt(ctx);
  // A time of 0 also returns at once.
  if (ms > 0) sys::sleepMs(static_cast<uint32_t>(ms));
  return 1;
}

int32_t CmdGetAllocCount(ScriptContext* ctx) {
  AdvSetResult(ctx, TevGetAllocCount());
  return 1;
}

int32_t CmdBeginSkip(ScriptContext* ctx) {
  // Capture starts with no bits; get_begin_skip_keystate reports the bits collected while capture
  // is on.
  ctx->skipKeyCapture = 1;
  ctx->skipKeyCapturedBits = 0;
  AdvLog(LogKeyCommand, "begin_skip");
  return 1;
}

int32_t CmdEndSkip(ScriptContext* ctx) {
  ctx->skipKeyCapture = 0;
  ctx->skipKeyCapturedBits = 0;
  AdvLog(LogKeyCommand, "end_skip");
  return 1;
}

int32_t CmdGetBeginSkipKeystate(ScriptContext* ctx) {
  // Outside a capture the result is 0, even if bits remain.
  const int32_t bits = ctx->skipKeyCapture ? ctx->skipKeyCapturedBits : 0;
  AdvLog(LogKeyCommand, "get_begin_skip_keystate %d", bits);
  AdvSetResult(ctx, bits);
  return 1;
}

int32_t CmdGetChangeWindowModeTime(ScriptContext* ctx) {
  const auto time = static_cast<int32_t>(TevGetChangeWindowModeTime());
  AdvLog(LogKeyCommand, "get_change_window_mode_time %d", time);
  AdvSetResult(ctx, time);
  return 1;
}

// ---- Social posting: not supported ----

int32_t NotSupported(ScriptContext* ctx, const char* name, int popped, bool hasResult, int32_t result) {
  for (int i = 0; i < popped; ++i) PopInt(ctx);
  AdvLog(LogKeyError, "%s : NOT SUPPORT", name);
  if (hasResult) AdvSetResult(ctx, result);
  return 0;
}

int32_t CmdIsTweet(ScriptContext* ctx) { return NotSupported(ctx, "is_tweet", 0, true, 0); }
int32_t CmdTwitter(ScriptContext* ctx) { return NotSupported(ctx, "twitter", 2, false, 0); }
// result_tweet reports -1, not 0.
int32_t CmdResultTweet(ScriptContext* ctx) { return NotSupported(ctx, "result_tweet", 0, true, -1); }
int32_t CmdGetTweetKey(ScriptContext* ctx) { return NotSupported(ctx, "get_tweet_key", 2, false, 0); }
int32_t CmdSetTweetKey(ScriptContext* ctx) { return NotSupported(ctx, "set_tweet_key", 2, false, 0); }
int32_t CmdTweetAuthorize(ScriptContext* ctx) { return NotSupported(ctx, "tweet_authorize", 0, false, 0); }

}  // namespace

// The record is kept for get_gesture_info even for an unknown id or a code with no handler. A
// handler runs like a subroutine: the current pc goes on the return list, then the code jumps; if
// the push fails there is no jump.
void AdvGestureDeliver(ScriptContext* ctx, const GestureRecord& record) {
  ctx->gestureState.last = record;
  const uint32_t id = record.gestureId;
  if (id < GestureCodeFirst || id > GestureCodeLast) return;
  const int32_t label = ctx->gestureState.labels[id - GestureCodeFirst];
  if (label == 0) return;
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain)) return;
  AdvCodeJump(ctx, static_cast<uint32_t>(label));
}

// The record is copied into a local GestureRecord before delivery; a null context or record is
// ignored.
void AdvGestureCallback(const void* record) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || !record) return;
  GestureRecord copy;
  std::memcpy(&copy, record, sizeof(copy));
  AdvGestureDeliver(ctx, copy);
}

// The same flag that get_user_flag returns.
int32_t AdvUserFlag() { return g_userFlag; }

void AdvDeviceCommandsBind() {
  AdvCommandBind(Command::app_exec, CmdAppExec);
  AdvCommandBind(Command::is_debug, CmdIsDebug);
  AdvCommandBind(Command::get_access, CmdGetAccess);
  AdvCommandBind(Command::entry_access, CmdEntryAccess);
  AdvCommandBind(Command::update_access, CmdUpdateAccess);
  AdvCommandBind(Command::set_title_text, CmdSetTitleText);
  AdvCommandBind(Command::get_engine_time, CmdGetEngineTime);
  AdvCommandBind(Command::work_thread_begin, CmdWorkThreadBegin);
  AdvCommandBind(Command::work_thread_end, CmdWorkThreadEnd);
  AdvCommandBind(Command::set_last_process, CmdSetLastProcess);
  AdvCommandBind(Command::reset_access, CmdResetAccess);
  AdvCommandBind(Command::save_point_mark_clear, CmdSavePointMarkClear);
  AdvCommandBind(Command::save_point_mark, CmdSavePointMark);
  AdvCommandBind(Command::push_thread_return, CmdPushThreadReturn);
  AdvCommandBind(Command::is_network, CmdIsNetwork);
  AdvCommandBind(Command::is_touch, CmdIsTouch);
  AdvCommandBind(Command::debug_output, CmdDebugOutput);
  AdvCommandBind(Command::touch_enable, CmdTouchEnable);
  AdvCommandBind(Command::debug_output_history, CmdDebugOutputHistory);
  AdvCommandBind(Command::get_max_texture_width, CmdGetMaxTextureWidth);
  AdvCommandBind(Command::get_max_texture_height, CmdGetMaxTextureHeight);
  AdvCommandBind(Command::is_texture_pow2, CmdIsTexturePow2);
  AdvCommandBind(Command::is_3d, CmdIs3d);
  AdvCommandBind(Command::get_memory_status, CmdGetMemoryStatus);
  AdvCommandBind(Command::get_disk_free_space, CmdGetDiskFreeSpace);
  AdvCommandBind(Command::get_os_version, CmdGetOsVersion);
  AdvCommandBind(Command::get_adapter_info, CmdGetAdapterInfo);
  AdvCommandBind(Command::set_touch_mode, CmdSetTouchMode);
  AdvCommandBind(Command::is_touch_mode, CmdIsTouchMode);
  AdvCommandBind(Command::gesture_call_set, CmdGestureCallSet);
  AdvCommandBind(Command::gesture_call_reset, CmdGestureCallReset);
  AdvCommandBind(Command::get_gesture_info, CmdGetGestureInfo);
  AdvCommandBind(Command::set_pow, CmdSetPow);
  AdvCommandBind(Command::is_scene_skip, CmdIsSceneSkip);
  AdvCommandBind(Command::get_texture_memory, CmdGetTextureMemory);
  AdvCommandBind(Command::is_mosaic_thumbnail, CmdIsMosaicThumbnail);
  AdvCommandBind(Command::set_reserved_value, CmdSetReservedValue);
  AdvCommandBind(Command::get_user_flag, CmdGetUserFlag);
  AdvCommandBind(Command::set_user_flag, CmdSetUserFlag);
  AdvCommandBind(Command::get_tick_count, CmdGetTickCount);
  AdvCommandBind(Command::sleep, CmdSleep);
  AdvCommandBind(Command::get_alloc_count, CmdGetAllocCount);
  AdvCommandBind(Command::begin_skip, CmdBeginSkip);
  AdvCommandBind(Command::end_skip, CmdEndSkip);
  AdvCommandBind(Command::get_begin_skip_keystate, CmdGetBeginSkipKeystate);
  AdvCommandBind(Command::get_change_window_mode_time, CmdGetChangeWindowModeTime);
  AdvCommandBind(Command::is_tweet, CmdIsTweet);
  AdvCommandBind(Command::twitter, CmdTwitter);
  AdvCommandBind(Command::result_tweet, CmdResultTweet);
  AdvCommandBind(Command::get_tweet_key, CmdGetTweetKey);
  AdvCommandBind(Command::set_tweet_key, CmdSetTweetKey);
  AdvCommandBind(Command::tweet_authorize, CmdTweetAuthorize);
}

}  // namespace adv
