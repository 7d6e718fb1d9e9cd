// Debug windows and the error log: the models of the status window and the
// output windows, the exported output calls, the placements in "setting.ini"
// and "log.txt". See debug_window.h for who calls what on which thread; the
// windows on screen are drawn from these models by debug_window_view.cpp.
//
// Every model change holds DebugWindowState::lock. The shut-down removes the
// windows under the same lock, so a print from the game thread either
// finishes before the removal or finds no window: it never touches a freed
// record. Message boxes are shown with the lock released.
#include "core/debug_window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "TEV.h"
#include "core/debug_window_view.h"
#include "core/engine_state.h"
#include "core/utility.h"
#include "media/render/render_device.h"
#include "media/sound/sound.h"
#include "sys/debug_output.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/profile.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace tev {
namespace {

// The folder, under the program folder, where each log-mode window's text file is created.
constexpr const char* ReportFolder = "_TEV_DEBUG_REPORT_";

// True only when engine state exists and its debug parameter is set; several exported calls return
// early without it.
bool DebugMode() { return g_system && g_system->params.debug; }

// Does no null test, so callers must have checked g_system first.
DebugWindowState& State() { return g_system->debugWindows; }

// Joins the program folder and the name with a backslash, giving the file's full path.
std::string ProgramFile(const std::string& name) { return std::string(g_system->programFolder) + "\\" + name; }

// Linear search by key that must run with the lock held, since other threads change the list.
// Creation refuses duplicate keys, so there is at most one match.
DebugOutputWindow* FindLocked(int32_t key) {
  for (DebugOutputWindow* window : State().windows)
    if (window->key == key) return window;
  return nullptr;
}

// A window's model changed (lock held): the view draws it again.
void Changed(DebugOutputWindow& window) {
  ++window.changes;
  DebugViewRequestRedraw();
}

// The mode whose layout a window uses: anything but log and watch is label and text.
uint8_t LayoutMode(uint8_t mode) { return mode == DebugModeLog || mode == DebugModeWatch ? mode : DebugModeLabelText; }

// Closes the window's log file, runs the destructor by hand and returns the block to
// TevMemoryFree. This pairs with the placement new in TevDebugWindowCreate, because the record was
// never made with plain new.
void FreeRecord(DebugOutputWindow* window) {
  if (window->logFile != sys::InvalidFile) sys::fileClose(window->logFile);
  window->~DebugOutputWindow();
  TevMemoryFree(window);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 255 characters is cut, since vsnprintf keeps the terminator inside the
// 256-byte buffer.
std::string Format(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  return text;
}

// Column 1 of a row, adding rows up to it as needed (the dumps fill fixed rows).
void SetValue(DebugOutputWindow& window, size_t row, std::string text) {
  // A window with 2 rows asked for row 5 grows to 6 rows, and the new rows are empty.
  if (window.rows.size() <= row) window.rows.resize(row + 1);
  window.rows[row].value = std::move(text);
}

// Writes one line and CR LF to a log file in one write; a failed write is
// reported once per file kind and the caller goes on.
void WriteLine(sys::FileHandle file, const std::string& text, std::atomic<bool>& reported, const char* what) {
  std::string line = text;
  line += "\r\n";
  if (sys::fileWrite(file, line.data(), line.size())) return;
  // exchange hands back the old flag, so only the first failure for this flag reaches the debugger
  // output.
  if (!reported.exchange(true)) sys::debugOutput(std::string(what) + ": a line could not be written\n");
}

// One flag for each log kind: all window log files share the first, and log.txt has the second.
std::atomic<bool> g_windowLogReported{false};
std::atomic<bool> g_errorLogReported{false};

// The longest "setting.ini" the debug windows read and write; a longer one
// reads as empty.
constexpr size_t SettingsLimit = 1u << 20;

// "setting.ini" of the program folder as text; empty when missing or too long.
std::string SettingsText() {
  const sys::WholeFile file = sys::readWholeFile(ProgramFile("setting.ini"), SettingsLimit);
  return file.ok() ? std::string(file.bytes.begin(), file.bytes.end()) : std::string();
}

// The decimal value of the text's leading digits (one sign allowed); 0 when none.
int32_t LeadingDecimal(const std::string& text) {
  // Digits are summed in unsigned arithmetic, so a long number wraps instead of overflowing a
  // signed value. " -42x" gives 42, then 0u - 42, which reads back as -42; text with no digits
  // gives 0.
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) value = value * 10u + static_cast<uint32_t>(text[at] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

// Each of x, y, w and h falls back to its own default when the section lacks that key.
DebugPlacement DebugPlacementFind(std::string_view settings, std::string_view section, const DebugPlacement& defaults) {
  DebugPlacement placement;
  placement.x = sys::profileFindInt(settings, section, "x", defaults.x);
  placement.y = sys::profileFindInt(settings, section, "y", defaults.y);
  placement.w = sys::profileFindInt(settings, section, "w", defaults.w);
  placement.h = sys::profileFindInt(settings, section, "h", defaults.h);
  return placement;
}

// Each key is set on the text that the previous call returned, and the fully edited text comes
// back.
std::string DebugPlacementSet(std::string settings, std::string_view section, const DebugPlacement& placement) {
  settings = sys::profileSetValue(settings, section, "x", std::to_string(placement.x));
  settings = sys::profileSetValue(settings, section, "y", std::to_string(placement.y));
  settings = sys::profileSetValue(settings, section, "w", std::to_string(placement.w));
  return sys::profileSetValue(settings, section, "h", std::to_string(placement.h));
}

// Turns a window name into a file name. A byte in 0x81-0x9F or 0xE0-0xFC takes the next byte with
// it unchanged; slash, backslash, colon and control bytes become '_', and each ".." becomes "__".
// "a/b..c" gives "a_b__c", and an empty name gives "_". A lead byte at the very end goes through
// the other checks.
std::string DebugLogFileName(const std::string& name) {
  std::string file;
  for (size_t at = 0; at < name.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(name[at]);
    // A double-byte character's second byte may be 0x5C; it is no separator.
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && at + 1 < name.size()) {
      file += name.substr(at, 2);
      ++at;
      continue;
    }
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) {
      file += '_';
    } else if (c == '.' && at + 1 < name.size() && name[at + 1] == '.') {
      file += "__";
      ++at;
    } else {
      file += static_cast<char>(c);
    }
  }
  if (file.empty()) file = "_";
  return file;
}

// Reads the saved placement, using the current one as the default, then marks the status window up
// and blanks its values, all under the lock. After that it starts the refresh timer and syncs the
// view.
void DebugStatusWindowCreate() {
  if (!g_system) return;
  {
    DebugWindowState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.statusPlacement = DebugPlacementFind(SettingsText(), "DebugWindow", state.statusPlacement);
    state.statusUp = true;
    for (std::string& value : state.statusValues) value.clear();
  }
  if (g_system->mainWindow) sys::windowSetTimer(g_system->mainWindow, DebugStatusTimer, DebugStatusTimerMs);
  DebugViewSync();
}

// Stops the timer and closes the view before marking the model down; while statusUp is false, any
// late tick no longer sets refreshDue.
void DebugStatusWindowDestroy() {
  if (!g_system) return;
  if (g_system->mainWindow) sys::windowKillTimer(g_system->mainWindow, DebugStatusTimer);
  DebugViewClose();
  std::lock_guard<std::mutex> hold(State().lock);
  State().statusUp = false;
}

// Only sets a flag; the refresh itself happens in DebugWindowsFrame on the game thread.
void DebugWindowTimerTick() {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(State().lock);
  if (State().statusUp) State().refreshDue = true;
}

// Called each frame. It first stores values typed into watch rows, then, when a tick is due,
// refreshes the status rows. Every 1000 / DebugStatusTimerMs refreshes it also refreshes the
// output windows: with a 100 ms period that is every tenth refresh.
void DebugWindowsFrame() {
  if (!g_system) return;
  DebugWindowState& state = State();
  bool refresh = false;
  bool tick = false;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    for (const DebugWindowState::TypedValue& typed : state.typedValues) {
      DebugOutputWindow* window = FindLocked(typed.key);
      // The window may have been deleted or given another array meanwhile.
      if (window && window->watched && typed.row < window->rowCount) window->watched[typed.row] = typed.value;
    }
    state.typedValues.clear();
    // refreshDue is cleared even while the status window is down, so a tick from before a close
    // cannot refresh a later window.
    refresh = state.refreshDue && state.statusUp;
    state.refreshDue = false;
    if (refresh) tick = ++state.refreshes % (1000 / DebugStatusTimerMs) == 0;
  }
  // The refreshes run after the lock is released, and each one takes the lock itself.
  if (!refresh) return;
  DebugStatusRefresh();
  if (!tick) return;
  // The keys are copied first, so a window deleted in between is simply not found by its tick.
  for (int32_t key : DebugOutputWindowKeys()) DebugOutputWindowTick(key);
}

void DebugStatusWindowPlace(const DebugPlacement& placement) {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(State().lock);
  State().statusPlacement = placement;
}

void DebugOutputWindowPlace(int32_t key, const DebugPlacement& placement) {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(State().lock);
  if (DebugOutputWindow* window = FindLocked(key)) window->placement = placement;
}

// Placements go into the file in one atomic replace: a failed write leaves
// the old file whole and is reported.
void DebugWindowSaveSettings() {
  // The file is read before the lock is taken and written after it is released, so the lock guards
  // only the models and is never held across the disk write. The status placement is saved only
  // while the status window is up, and every output window saves view and placement under its own
  // name.
  if (!g_system) return;
  std::string text = SettingsText();
  {
    DebugWindowState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.statusUp) text = DebugPlacementSet(text, "DebugWindow", state.statusPlacement);
    for (const DebugOutputWindow* window : state.windows) {
      text = sys::profileSetValue(text, window->name, "view", std::to_string(window->shown));
      text = DebugPlacementSet(text, window->name, window->placement);
    }
  }
  if (!sys::writeFileAtomic(ProgramFile("setting.ini"), text.data(), text.size()))
    sys::debugOutput("setting.ini: the debug window placements could not be saved\n");
}

// The models are freed under the lock, so a print waiting on it then finds no window. The edit and
// update-pause keys are reset because their windows are gone.
void DebugOutputWindowRemoveAll() {
  if (!g_system) return;
  // The windows on screen go first, on the UI thread, while their models live.
  DebugViewClose();
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  for (DebugOutputWindow* window : state.windows) FreeRecord(window);
  state.windows.clear();
  state.editKey = -1;
  state.updatePausedKey = -1;
}

// All rows are built in a fresh array and moved in at once under the lock, so the view never sees
// a mix of old and new values.
void DebugStatusRefresh() {
  if (!g_system) return;
  const InputState& input = g_system->input;
  char bits[33];
  std::array<std::string, DebugStatusRowCount> values;
  values[0] = Format("( %d, %d )[ %d, %d ] wheel = %d", input.mouseX, input.mouseY, input.mouseMoveX,
                     input.mouseMoveY, input.wheel);
  values[1] = FormatBinary32(bits, input.keyCurrent);
  values[2] = FormatBinary32(bits, input.joyCurrent);
  values[3] = Format("%d", g_system->framesPerSecond.load());
  values[4] = Format("%d", g_system->scheduler.liveTasks);
  // The GPU renderer's available texture memory in MiB, as its limits
  // record holds it; the software renderer has none.
  const RenderDevice* gpu = g_system->direct3dRenderer;
  // Shifting right by 20 turns bytes into MiB: 536870912 bytes shows as "512 M".
  values[5] = gpu ? Format("%d M", static_cast<int32_t>(gpu->Limits().availableTextureMemory >> 20)) : "-";
  values[6] = Format("%d", g_system->liveBlocks.load());
  values[10] = FormatBinary32(bits, input.keyRepeat);
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  // registryCount packs two numbers: the low 16 bits read unsigned and the high 16 bits read
  // signed, so 0xFFFF0003 shows as "3 / -1".
  values[7] = Format("%d / %d", static_cast<int32_t>(static_cast<uint32_t>(state.registryCount) & 0xFFFF),
                     static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(state.registryCount) >> 16)));
  // The cells the game registered are read through their pointers at each refresh; a cell that was
  // never set shows 0.
  values[8] = Format("%d / %d", state.ebp ? *state.ebp : 0, state.esp ? *state.esp : 0);
  values[9] = state.saveThumbnail ? sys::cp932("●●●") : "---";
  state.statusValues = std::move(values);
  DebugViewRequestRedraw();
}

const char* DebugStatusLabel(int32_t row) {
  static const char* const Labels[DebugStatusRowCount] = {"mouse",   "key",     "joy",    "fps",
                                                          "task",    "VRAM",    "mem_cnt", "reg_cnt",
                                                          "ebp/esp", "mosaic",  "keyrept"};
  // Any row outside 0 to DebugStatusRowCount - 1 gets an empty label.
  return row >= 0 && row < DebugStatusRowCount ? Labels[row] : "";
}

// Every window's model is marked changed, so the view redraws each one.
void DebugOutputWindowsShowAll(int32_t shown) {
  if (!g_system) return;
  std::lock_guard<std::mutex> hold(State().lock);
  for (DebugOutputWindow* window : State().windows) {
    window->shown = shown;
    Changed(*window);
  }
}

// Flips between 0 and 1; any other nonzero value of shown becomes 0.
bool DebugOutputWindowToggle(int32_t key) {
  if (!g_system) return false;
  std::lock_guard<std::mutex> hold(State().lock);
  DebugOutputWindow* window = FindLocked(key);
  if (!window) return false;
  window->shown = window->shown ? 0 : 1;
  Changed(*window);
  return true;
}

// Ids other than the three fixed commands are taken as window keys and toggle that window; an id
// that matches no key does nothing.
void DebugStatusCommand(int32_t id) {
  switch (id) {
    case DebugMenuShowAll: DebugOutputWindowsShowAll(1); break;
    case DebugMenuHideAll: DebugOutputWindowsShowAll(0); break;
    case DebugMenuEnd: TevEnd(); break;
    default: DebugOutputWindowToggle(id); break;
  }
}

// Rows 0-15 hold the first word of each slot. Then each channel of mixer pool 4, up to 16
// channels, gets four rows from row 16 on. The mixer's lock is taken while the debug lock is held.
void DebugDumpSeChannels(DebugOutputWindow& window) {
  size_t row = 0;
  // The watched array is the game's sound-effect slots, 64 bytes (16 words) each.
  for (int32_t slot = 0; slot < 16; ++slot) {
    // slot * 16 steps over one slot's 16 words, so slot 2 reads word 32, at byte 128.
    uint32_t word = window.watched ? static_cast<uint32_t>(window.watched[slot * 16]) : 0;
    SetValue(window, row++, Format("se(%d) ch=&H%08X", slot, word));
  }
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return;
  std::lock_guard<sys::Lock> sound(mixer->lock);
  const auto& pool = mixer->pools[4];
  for (size_t index = 0; index < pool.size() && index < 16; ++index) {
    const SoundChannel& c = pool[index];
    SetValue(window, row++,
             Format("[%d] init=%d / play=%d / reserved=%d / loop=%d / ogg=%d / single=%d / pause=%d",
                    static_cast<int32_t>(index), c.init, c.play, c.reserved, c.loop, c.ogg, c.single, c.pause));
    SetValue(window, row++,
             Format("    hFile=%08Xh / filename=%.32s", c.source ? c.source->id : 0u, c.filename));
    SetValue(window, row++, Format("    start=%d / end=%d / loop=%d / now=%d", c.start, c.end, c.loopPos, c.sendpos));
    SetValue(window, row++, Format("    mode=%d / type=%d / fadetype=%d / fadetime=%d / vol=%d", c.mode, c.type,
                                   c.fadetype, c.fadetime, c.vol));
  }
}

// Rows 0 and 1 hold the two records' first words. From row 2, each of up to two channels in pool 3
// gets five rows, so the channels fill rows 2-6 and 7-11.
void DebugDumpBgmChannels(DebugOutputWindow& window) {
  // The watched array is the game's two music records, 92 bytes (23 words) each.
  for (int32_t record = 0; record < 2; ++record) {
    // record * 23 steps over one record's 23 words, so record 1 starts at word 23.
    uint32_t word = window.watched ? static_cast<uint32_t>(window.watched[record * 23]) : 0;
    SetValue(window, static_cast<size_t>(record), Format("bgm(%d) ch=&H%08X", record, word));
  }
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return;
  std::lock_guard<sys::Lock> sound(mixer->lock);
  const auto& pool = mixer->pools[3];
  size_t row = 2;
  for (size_t index = 0; index < pool.size() && index < 2; ++index) {
    const SoundChannel& c = pool[index];
    SetValue(window, row++,
             Format("[%d] init=%d / play=%d / reserved=%d / loop=%d / ogg=%d / single=%d / pause=%d",
                    static_cast<int32_t>(index), c.init, c.play, c.reserved, c.loop, c.ogg, c.single, c.pause));
    SetValue(window, row++,
             Format("    hFile=%08Xh / filename=%.32s", c.source ? c.source->id : 0u, c.filename));
    SetValue(window, row++,
             Format("    start=%d / end=%d / loop=%d / sendpos=%d", c.start, c.end, c.loopPos, c.sendpos));
    SetValue(window, row++, Format("    totalpos=%d / prevCursor=%d", c.totalpos, c.prevCursor));
    SetValue(window, row++, Format("    mode=%d / type=%d / fadetype=%d / fadetime=%d / vol=%d", c.mode, c.type,
                                   c.fadetype, c.fadetime, c.vol));
  }
}

// Skipped for log windows and for the window whose row is being edited, so a refresh never
// overwrites the text being typed. Watch windows show each watched element in decimal, in rows 0
// to rowCount - 1.
void DebugOutputWindowTick(int32_t key) {
  if (!g_system) return;
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  DebugOutputWindow* window = FindLocked(key);
  if (!window || window->mode == DebugModeLog || state.editKey == key) return;
  if (key == DebugKeyBgmDump) {
    DebugDumpBgmChannels(*window);
  } else if (key == DebugKeySeDump) {
    DebugDumpSeChannels(*window);
  } else if (window->watched) {
    for (int32_t row = 0; row < window->rowCount; ++row)
      SetValue(*window, static_cast<size_t>(row), std::to_string(window->watched[row]));
  }
  Changed(*window);
}

// The music dump cannot be edited, and the row must be one of the rows shown. Only one edit is
// open at a time: a new begin replaces editKey and editRow.
bool DebugWatchEditBegin(int32_t key, int32_t row) {
  if (!g_system) return false;
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  DebugOutputWindow* window = FindLocked(key);
  if (!window || window->mode != DebugModeWatch || key == DebugKeyBgmDump) return false;
  if (row < 0 || static_cast<size_t>(row) >= window->rows.size()) return false;
  state.editKey = key;
  state.editRow = row;
  return true;
}

// The edit is closed before anything else, so a window deleted meanwhile simply drops the text.
// The row shows the typed text cut to DebugEditTextLimit, while the array gets its leading
// decimal: "12abc" is shown as typed and stores 12.
void DebugWatchEditEnd(const std::string& typed) {
  if (!g_system) return;
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  DebugOutputWindow* window = state.editKey >= 0 ? FindLocked(state.editKey) : nullptr;
  const int32_t row = state.editRow;
  state.editKey = -1;
  state.editRow = -1;
  if (!window || row < 0 || static_cast<size_t>(row) >= window->rows.size()) return;
  std::string text = typed.substr(0, DebugEditTextLimit);
  window->rows[static_cast<size_t>(row)].value = text;
  // Only the rows handed over with the array are its elements; the game
  // thread stores the value, as it owns the array.
  if (window->watched && row < window->rowCount)
    state.typedValues.push_back({window->key, row, LeadingDecimal(text)});
  Changed(*window);
}

// Closes the edit and redraws the window, so the row shows its stored value again.
void DebugWatchEditCancel() {
  if (!g_system) return;
  DebugWindowState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  DebugOutputWindow* window = state.editKey >= 0 ? FindLocked(state.editKey) : nullptr;
  state.editKey = -1;
  state.editRow = -1;
  if (window) Changed(*window);
}

// A copy taken under the lock for the UI thread to draw from; the log file is passed on only as
// present or absent.
std::optional<DebugOutputWindowCopy> DebugOutputWindowGet(int32_t key) {
  if (!g_system) return std::nullopt;
  std::lock_guard<std::mutex> hold(State().lock);
  const DebugOutputWindow* window = FindLocked(key);
  if (!window) return std::nullopt;
  DebugOutputWindowCopy copy;
  copy.key = window->key;
  copy.shown = window->shown;
  copy.mode = window->mode;
  copy.name = window->name;
  copy.rows.assign(window->rows.begin(), window->rows.end());
  copy.placement = window->placement;
  copy.rowCount = window->rowCount;
  copy.hasLogFile = window->logFile != sys::InvalidFile;
  return copy;
}

// A snapshot of the keys, so callers can walk them without holding the lock.
std::vector<int32_t> DebugOutputWindowKeys() {
  std::vector<int32_t> keys;
  if (!g_system) return keys;
  std::lock_guard<std::mutex> hold(State().lock);
  for (const DebugOutputWindow* window : State().windows) keys.push_back(window->key);
  return keys;
}

// Outside debug mode this reports success without writing; in debug mode with no log.txt open it
// fails. Each line ends with CR LF.
int32_t ErrorLogWrite(const char* text) {
  if (!DebugMode()) return 1;
  if (g_system->errorLog == sys::InvalidFile) return 0;
  std::string line = text ? text : "";
  line += "\r\n";
  if (sys::fileWrite(g_system->errorLog, line.data(), line.size())) return 1;
  if (!g_errorLogReported.exchange(true)) sys::debugOutput("log.txt: a line could not be written\n");
  return 0;
}

// Texts for a few common system error codes. Any other code gives its number in decimal and hex:
// 1234 gives "Unknown error 1234 (0x000004D2)."
std::string ErrorMessageText(uint32_t code) {
  switch (code) {
    case sys::ErrorSuccess: return "The operation completed successfully.";
    case sys::ErrorInvalidFunction: return "Incorrect function.";
    case sys::ErrorFileNotFound: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case sys::ErrorAccessDenied: return "Access is denied.";
    case sys::ErrorInvalidHandle: return "The handle is invalid.";
    case sys::ErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case sys::ErrorInvalidParameter: return "The parameter is incorrect.";
    default: return Format("Unknown error %u (0x%08X).", code, code);
  }
}

}  // namespace tev

using tev::DebugOutputWindow;
using tev::DebugWindowState;
using tev::g_system;

extern "C" {

// Keys must be unique. The first check, under the lock, spares the allocation and file work for a
// key already taken. The second check, after that work, catches a window made with the same key on
// another thread in between.
TEVAPI int32_t TevDebugWindowCreate(int32_t key, const char* name, int32_t mode) {
  if (!g_system) return 0;
  DebugWindowState& state = g_system->debugWindows;
  std::string title = name ? name : "";
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (tev::FindLocked(key)) return 0;
  }
  // The record comes from TevMemoryAlloc and is built with placement new, which FreeRecord undoes.
  void* block = TevMemoryAlloc(sizeof(DebugOutputWindow), 0);
  if (!block) return 0;
  auto* window = new (block) DebugOutputWindow();
  window->key = key;
  window->mode = static_cast<uint8_t>(mode);
  window->shown = 1;
  window->name = title;
  const std::string folder = tev::ProgramFile(tev::ReportFolder);
  // A log-mode window opens a text file named from its title in the report folder; CreateAlways
  // replaces the file each time the window is made.
  if (window->mode == tev::DebugModeLog) {
    window->logFile = sys::fileOpen(folder + "\\" + tev::DebugLogFileName(title) + ".txt",
                                    sys::GenericRead | sys::GenericWrite, sys::FileShareRead | sys::FileShareWrite,
                                    sys::CreateAlways, sys::FileFlagWriteThrough);
  }
  const std::string settings = tev::SettingsText();
  window->placement = tev::DebugPlacementFind(settings, title, tev::DebugPlacement{});
  // The saved placement and view flag come from the section named after the title; a saved view of
  // 0 starts the window hidden.
  if (sys::profileFindInt(settings, title, "view", 1) == 0) window->shown = 0;
  std::lock_guard<std::mutex> hold(state.lock);
  // Another thread may have made the key meanwhile: the first one stays.
  if (tev::FindLocked(key)) {
    tev::FreeRecord(window);
    return 0;
  }
  // New windows go to the front of the list.
  state.windows.insert(state.windows.begin(), window);
  tev::DebugViewRequestRedraw();
  return 1;
}

// Frees the record and clears any edit or update pause on that key, so neither names a window that
// no longer exists.
TEVAPI int32_t TevDebugWindowDelete(int32_t key) {
  if (!g_system) return 0;
  DebugWindowState& state = g_system->debugWindows;
  std::lock_guard<std::mutex> hold(state.lock);
  for (auto at = state.windows.begin(); at != state.windows.end(); ++at) {
    if ((*at)->key != key) continue;
    tev::FreeRecord(*at);
    state.windows.erase(at);
    if (state.editKey == key) state.editKey = -1;
    if (state.updatePausedKey == key) state.updatePausedKey = -1;
    tev::DebugViewRequestRedraw();
    return 1;
  }
  return 0;
}

// Empties the shown rows and the scroll position; the log file stays open and keeps the lines
// already written.
TEVAPI int32_t TevDebugWindowDeleteLog(int32_t key) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  DebugOutputWindow* window = tev::FindLocked(key);
  if (!window) return 0;
  window->rows.clear();
  window->scrollRow = 0;
  tev::Changed(*window);
  return 1;
}

// The game's state word, reported as 0 while the status window is down; setting it then fails as
// well.
TEVAPI int32_t TevDebugWindowGetState(void) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  return g_system->debugWindows.statusUp ? g_system->debugWindows.state : 0;
}

TEVAPI int32_t TevDebugWindowSetState(int32_t state) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  if (!g_system->debugWindows.statusUp) return 0;
  g_system->debugWindows.state = state;
  return 1;
}

// The window is checked twice. The first check comes before formatting, so a missing or hidden
// window costs no work. The second comes after, because the lock was released while the warning
// box could show. Bit 0 of the state word silences every window except the system one. The call
// returns 0 only when no window has the key.
TEVAPI int32_t TevDebugPrintf(int32_t key, const char* label, const char* format, ...) {
  if (!tev::DebugMode()) return 1;
  DebugWindowState& state = g_system->debugWindows;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (key != tev::DebugKeySystem && (state.state & 1)) return 1;
    DebugOutputWindow* window = tev::FindLocked(key);
    if (!window) return 0;
    if (!window->shown) return 1;
  }
  char text[tev::DebugPrintBufferSize];
  int length = 0;
  {
    va_list arguments;
    va_start(arguments, format);
    length = std::vsnprintf(text, sizeof(text), format ? format : "", arguments);
    va_end(arguments);
  }
  // A formatting error leaves an empty line. Text past the buffer is cut, but the warning tests
  // the full length that vsnprintf reported.
  if (length < 0) text[0] = '\0';
  if (length > static_cast<int>(tev::DebugPrintWarnLength))
    sys::messageBox(nullptr, "print string count over", "", sys::MbTopmost);

  std::lock_guard<std::mutex> hold(state.lock);
  // The window may have gone or been hidden while the box showed.
  DebugOutputWindow* window = tev::FindLocked(key);
  if (!window) return 0;
  if (!window->shown) return 1;
  const uint8_t mode = tev::LayoutMode(window->mode);
  // The history window keeps at most DebugHistoryLines rows: the oldest goes, and an open edit's
  // row index moves up one so it still points at its row.
  if (key == tev::DebugKeyHistory && window->rows.size() >= tev::DebugHistoryLines) {
    window->rows.pop_front();
    if (state.editKey == key && state.editRow >= 0) --state.editRow;
  }
  // Label-and-text windows fill both columns; log and watch windows put the text in the first
  // column.
  if (mode == tev::DebugModeLabelText) {
    window->rows.push_back({label ? label : "", text});
  } else {
    window->rows.push_back({text, ""});
  }
  // Scrolls to the row just added.
  window->scrollRow = static_cast<int32_t>(window->rows.size()) - 1;
  tev::Changed(*window);
  if (window->logFile != sys::InvalidFile) tev::WriteLine(window->logFile, text, tev::g_windowLogReported, "debug log");
  return 1;
}

// Keeps a pointer to the game's array, which stays the game's, and inserts rows 0 to rows - 1,
// labelled with their index, at the top ahead of any rows already there. Each call inserts another
// set, and the call returns 0 in every case.
TEVAPI int32_t TevDebugSetData(int32_t key, int32_t** data, int32_t rows) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  DebugOutputWindow* window = tev::FindLocked(key);
  if (!window) return 0;
  window->watched = data ? *data : nullptr;
  window->rowCount = rows > 0 ? rows : 0;
  for (int32_t row = 0; row < window->rowCount; ++row)
    window->rows.insert(window->rows.begin() + row, {std::to_string(row), ""});
  tev::Changed(*window);
  return 0;
}

// Only one window can be paused at a time; a new call replaces the key.
TEVAPI int32_t TevBeginUpdate(int32_t key) {
  if (!tev::DebugMode()) return 1;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  if (!tev::FindLocked(key)) return 0;
  g_system->debugWindows.updatePausedKey = key;
  return 1;
}

// Lifts any pause and asks for a redraw so the held-back changes appear.
TEVAPI int32_t TevEndUpdate(void) {
  if (!g_system) return 1;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.updatePausedKey = -1;
  tev::DebugViewRequestRedraw();
  return 1;
}

// Only stores the value, which the next status refresh shows.
TEVAPI int32_t TevDebugSetRegistryCount(int32_t count) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.registryCount = count;
  return 0;
}

// The pointer is stored, not the value: each refresh reads the cell again, so the cell has to stay
// valid until it is replaced.
TEVAPI int32_t TevDebugSetEBP(int32_t* cell) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.ebp = cell;
  return 0;
}

TEVAPI int32_t TevDebugSetESP(int32_t* cell) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.esp = cell;
  return 0;
}

TEVAPI int32_t TevDebugSetSaveThumbnail(int32_t flag) {
  if (!g_system) return 0;
  std::lock_guard<std::mutex> hold(g_system->debugWindows.lock);
  g_system->debugWindows.saveThumbnail = flag;
  return 0;
}

// The text is measured with a copy of the argument list, because one list cannot be walked twice.
// It is then formatted into a block of exactly that length plus the terminator, so long lines are
// never cut.
TEVAPI int32_t TevErrorLogPrintf(const char* format, ...) {
  if (!tev::DebugMode()) return 1;
  if (g_system->errorLog == sys::InvalidFile || !format) return 0;
  va_list arguments;
  va_start(arguments, format);
  va_list measure;
  va_copy(measure, arguments);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(arguments);
    return 0;
  }
  auto* text = static_cast<char*>(TevMemoryAlloc(length + 1, 0));
  if (!text) {
    va_end(arguments);
    return 0;
  }
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
  va_end(arguments);
  int32_t written = tev::ErrorLogWrite(text);
  TevMemoryFree(text);
  return written;
}

// Uses a fixed 1044-byte buffer, so longer text is cut. A null format returns 0 in debug mode and
// 1 otherwise.
TEVAPI int32_t TevErrorLogPrintfBasic(const char* format, ...) {
  if (!format) return tev::DebugMode() ? 0 : 1;
  char line[1044];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // The sound loads' refusals reach the debugger output in every build.
  sys::debugOutput(std::string(line) + "\n");
  if (!tev::DebugMode()) return 1;
  if (g_system->errorLog == sys::InvalidFile) return 0;
  return tev::ErrorLogWrite(line);
}

// Describes the last system error, to the debugger output in every build and to log.txt in debug
// mode; passing it through "%s" keeps a '%' in the message from being read as a directive.
TEVAPI int32_t TevErrorLogPuts(void) {
  std::string text = tev::ErrorMessageText(sys::lastError());
  sys::debugOutput(text + "\n");
  return TevErrorLogPrintf("%s", text.c_str());
}

}  // extern "C"
