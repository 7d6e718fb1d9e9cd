// Debug windows and the error log (debug mode only): the status window, the
// output windows addressed by key, and "log.txt".
//
// Each window is a model here: its rows, shown flag, placement, menu item and
// log file. Any thread changes the models under the debug windows' lock (the
// game thread prints from script commands, sprites and sound loading; the UI
// thread creates and removes windows and handles their menus), so no thread
// waits on another to print. The UI thread draws the models into windows of
// their own (debug_window_view.cpp); tests read the models.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/debug_tool.h"
#include "sys/file.h"

namespace tev {

// Keys the engine gives a meaning of its own.
inline constexpr int32_t DebugKeySystem = 0;     // the engine's own window "system"
inline constexpr int32_t DebugKeyHistory = 10;   // the command history: keeps its last lines
inline constexpr int32_t DebugKeySeDump = 14;    // sound-effect channel dump
inline constexpr int32_t DebugKeyBgmDump = 15;   // music channel dump
inline constexpr size_t DebugHistoryLines = 2000;

// Output window modes; any other value behaves like the label-and-text mode.
inline constexpr uint8_t DebugModeLog = 1;
inline constexpr uint8_t DebugModeLabelText = 2;
inline constexpr uint8_t DebugModeWatch = 3;

// The status window's menu commands.
inline constexpr int32_t DebugMenuShowAll = 40001;
inline constexpr int32_t DebugMenuHideAll = 40002;
inline constexpr int32_t DebugMenuEnd = 40003;

inline constexpr int32_t DebugStatusRowCount = 11;
// Text buffer of one printed line; lines longer than DebugPrintWarnLength
// characters show a box first.
inline constexpr size_t DebugPrintBufferSize = 2116;
inline constexpr size_t DebugPrintWarnLength = 2048;
// Characters an edit of a watch row keeps.
inline constexpr size_t DebugEditTextLimit = 63;

// One row of a list: its label (column 0) and its text (column 1).
struct DebugRow {
  std::string label;
  std::string value;
};

struct DebugPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 100;
  int32_t h = 100;
};

// An output window. Guarded by DebugWindowState::lock.
struct DebugOutputWindow {
  int32_t key = 0;      // also its menu item's command identifier
  int32_t shown = 1;    // 1 visible, 0 hidden
  uint8_t mode = 0;
  int32_t* watched = nullptr;  // the game's array (TevDebugSetData)
  int32_t rowCount = 0;        // rows of the watched array
  sys::FileHandle logFile = sys::InvalidFile;  // mode 1
  std::string name;            // title and menu item (system bytes)
  std::deque<DebugRow> rows;
  DebugPlacement placement;
  int32_t scrollRow = 0;       // the row last scrolled into view
  uint32_t changes = 0;        // counts changes, so the view redraws only on change
};

// The debug windows' block of the engine state.
struct DebugWindowState {
  // Guards every field below and every output window. Never held while a
  // message box shows or while waiting for another thread.
  std::mutex lock;
  bool statusUp = false;  // the status window exists (debug mode)
  DebugPlacement statusPlacement{0, 0, 374, 220};
  std::array<std::string, DebugStatusRowCount> statusValues;
  // The state word: bit 0 sends TevDebugPrintf only to key 0.
  int32_t state = 0;
  // Newest first. Records are counted engine memory.
  std::vector<DebugOutputWindow*> windows;
  // Shown by the status window (the four setters).
  int32_t registryCount = 0;
  int32_t* ebp = nullptr;
  int32_t* esp = nullptr;
  int32_t saveThumbnail = 0;
  // The window whose redraw TevBeginUpdate paused; -1 none.
  int32_t updatePausedKey = -1;
  // The watch row being edited: key and row; key -1 while no edit runs.
  int32_t editKey = -1;
  int32_t editRow = -1;
  // Work the UI thread leaves for the game thread, which owns what the
  // windows show (input, tasks, the watched arrays, the sound channels): the
  // timer's refresh requests and the values typed into watch rows.
  bool refreshDue = false;
  uint32_t refreshes = 0;  // counts the refreshes made, for the one-second tick
  struct TypedValue {
    int32_t key;
    int32_t row;
    int32_t value;
  };
  std::vector<TypedValue> typedValues;
  // What the debug tool dialogs show (debug_tool.h).
  DebugToolView tool;
};

// ---- Start-up and shut-down (UI thread) ----

// Creates the debug status window and places it from "setting.ini".
void DebugStatusWindowCreate();
// Saves the placement of the status window and every output window.
void DebugWindowSaveSettings();
// Removes every output window (menu item, log file, window).
void DebugOutputWindowRemoveAll();
// Destroys the status window.
void DebugStatusWindowDestroy();

// ---- What the windows' menus, timers and edits do (UI thread) ----

// The status window's timer on the main window (200 ms): asks the game
// thread for a refresh of the status rows, and every fifth time of the
// non-log windows (watches and dumps).
inline constexpr uintptr_t DebugStatusTimer = 10001;
inline constexpr uint32_t DebugStatusTimerMs = 200;
void DebugWindowTimerTick();
// Game thread, each frame in debug mode: stores the values typed into watch
// rows since the last frame and makes the refresh the timer asked for.
void DebugWindowsFrame();

// Rewrites column 1 of the status window's eleven rows.
void DebugStatusRefresh();
// The label of a status row ("" outside 0-10).
const char* DebugStatusLabel(int32_t row);
// A command of the status window's menu: show all, hide all, end, or the key
// of an output window to toggle.
void DebugStatusCommand(int32_t id);
// Shows (1) or hides (0) every output window.
void DebugOutputWindowsShowAll(int32_t shown);
// Hides a shown output window, shows a hidden one; false when no window has the key.
bool DebugOutputWindowToggle(int32_t key);
// The one-second tick of a non-log window: the sound dumps for keys 14 and
// 15, else the watched values; nothing while one of its rows is edited.
void DebugOutputWindowTick(int32_t key);
// Starts editing a row of a watch window; false when the window is not a
// watch window (or is the music dump) or has no such row.
bool DebugWatchEditBegin(int32_t key, int32_t row);
// Ends the edit with the text typed: the row shows it, and its decimal value
// goes into the watched array (by the game thread's next frame) when the row
// lies inside the rows handed to TevDebugSetData.
void DebugWatchEditEnd(const std::string& text);
// Ends the edit leaving the row as it was (Escape).
void DebugWatchEditCancel();
// Sets the window's placement (the view reports moves and sizes here).
void DebugOutputWindowPlace(int32_t key, const DebugPlacement& placement);
void DebugStatusWindowPlace(const DebugPlacement& placement);

// The sound dumps into the window of key 14 and 15 (lock held).
void DebugDumpSeChannels(DebugOutputWindow& window);
void DebugDumpBgmChannels(DebugOutputWindow& window);

// A copy of an output window's model, for the view and for tests; none when
// no window has the key.
struct DebugOutputWindowCopy {
  int32_t key = 0;
  int32_t shown = 0;
  uint8_t mode = 0;
  std::string name;
  std::vector<DebugRow> rows;
  DebugPlacement placement;
  int32_t rowCount = 0;
  bool hasLogFile = false;
};
std::optional<DebugOutputWindowCopy> DebugOutputWindowGet(int32_t key);
// The keys of the output windows, newest first (the menu bar's order).
std::vector<int32_t> DebugOutputWindowKeys();

// A window placement from the text of "setting.ini": the keys x, y, w and h
// of its section; the defaults stand for missing keys.
DebugPlacement DebugPlacementFind(std::string_view settings, std::string_view section, const DebugPlacement& defaults);
// The text of "setting.ini" with a window placement set in its section.
std::string DebugPlacementSet(std::string settings, std::string_view section, const DebugPlacement& placement);

// The log file name of a window: the name with path separators, drive
// colons and ".." replaced, so that the file stays inside the report folder.
std::string DebugLogFileName(const std::string& name);

// Writes text and CR LF to the error log "log.txt". 1 when written or when
// nothing is to be written (no engine, not debug mode); 0 when the log is not
// open or the write fails. Any thread: one write call per line.
int32_t ErrorLogWrite(const char* text);
// The message text of a system error code (no line end); a text naming the
// code for codes without one.
std::string ErrorMessageText(uint32_t code);

}  // namespace tev
