// The game program's entry and shell: the check of its own path, then (after
// the engine library is bound) the version block, the save folder, the single
// instance (per session and per save folder), the start-up record filled from the first-boot chooser, the
// resolution table, "config.dat" and the command line, the engine's start,
// the archives, the build-stamp question, the debug windows, the run, and on
// the way out "config.dat" and the engine's release.
//
// "config.dat" (save folder, exactly 36 bytes, nine little-endian i32):
// windowX, windowY, clientWidth, clientHeight, engineFlags, adapter,
// aspectMode, frameSync, movieWmv. A file of any other size, or with a
// client size larger than a window can have, is ignored and rewritten with
// the defaults. It is written back at exit only after the engine started:
// the sizes of a start that failed are not kept for the next one.
//
// Everything here runs on the process's main thread (the engine's UI thread),
// before TevRun and after it returns.
#pragma once

#include <cstdint>
#include <string>

#include "TEV.h"

namespace adv {

// One entry of the resolution table.
struct Resolution {
  int32_t clientWidth;
  int32_t clientHeight;
  int32_t virtualWidth;
  int32_t virtualHeight;
};
// The entry of index 0 to 8; any other index gives 1280 x 720.
Resolution AdvResolution(int32_t index);

// The stored form of "config.dat".
struct ConfigFile {
  int32_t windowX;
  int32_t windowY;
  int32_t clientWidth;
  int32_t clientHeight;
  uint32_t engineFlags;
  int32_t adapter;
  int32_t aspectMode;
  int32_t frameSync;
  int32_t movieWmv;
};
static_assert(sizeof(ConfigFile) == 36);

inline constexpr const char* ConfigFileName = "config.dat";
// Engine-flag bits the program switches: 0 (cleared by "/NA") and 3 (the GPU
// renderer, set by "/DX" and at every exit, cleared by "/DIB").
inline constexpr uint32_t EngineFlagBit0 = 0x1;
inline constexpr uint32_t EngineFlagGpuRenderer = 0x8;
// The smallest client size a window can be dragged to; a stored size below it
// is replaced by the game's size.
inline constexpr int32_t MinimumTrackWidth = 136;
inline constexpr int32_t MinimumTrackHeight = 39;
// The largest client width and height a window can have; a stored size above
// it (a damaged file) would make every start fail.
inline constexpr int32_t MaximumClientSize = 16384;

// The first check of the start: the program's full path (UTF-8) must be
// shorter than 260 bytes as the system's bytes, and its folder must hold only
// characters of the system's code page. True, or false after a message box.
bool AdvProgramPathCheck(const std::string& programPathUtf8);

// The rest of the start after the engine library is bound, the run and the
// shut-down; the program's exit code (0 after a run, 1 when start-up stopped).
int AdvWinMain(const char* commandLine);

// Applies the command-line switches ("/MOVIESKIP", "/DIB", "/VS", "/NA",
// "/DX"; case-sensitive, later ones win) to params and the program values.
void AdvCommandLineApply(const char* commandLine, TevSystemParameters* params);
// Applies "config.dat" at path to params when it has exactly 36 bytes and
// neither client size is above MaximumClientSize (sizes below the minimum
// become the game's size); false, with params unchanged, otherwise.
bool AdvConfigRead(const char* path, TevSystemParameters* params);
// Writes "config.dat" with the window centred for the client size (the
// centre also goes into params); 1, or 0 when it cannot be written.
int32_t AdvConfigWriteDefault(const char* path, TevSystemParameters* params);
// Writes "config.dat" from params (engineFlags with bit 3 set); true when
// written or when the folder cannot be written at all (skipped), false after
// a failed write (the old file stays whole).
bool AdvConfigWrite(const char* path, const TevSystemParameters& params);

// The first-boot chooser: 1 for full screen, 0 for window mode (headless:
// window mode).
int32_t AdvBootChooser();

}  // namespace adv
