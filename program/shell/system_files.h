// The save folder's files that carry the player's progress across games
// ("system.dat" with the settings block, "access.dat"), the archive list
// "archive.dat", the comparison of the script's build stamp with
// "system.dat", and the clean-up of the save folder after a script change.
//
// Stored layouts (little-endian):
//   "system.dat": u16 version 26, the 816-byte SettingsBlock, the 2944-byte
//     sound settings block, SystemMemory (1024 i32), u32 n and the n-byte
//     read-flag bitmap, u32 m and the m-byte access bitmap.
//   "access.dat": AccessEntry records of 33 bytes {name 32, state 1} in
//     access-list order, the whole file scrambled (whole words only).
//
// Limits of the readers: "system.dat" larger than MaxSystemFileSize, or whose
// bitmap lengths run past its end, is refused as a whole (it is kept as
// "system.dat.bad" and the defaults are made instead); "access.dat" larger
// than MaxAccessFileSize, or one that cannot be read, is kept as
// "access.dat.bad" and the list starts empty; a short last record is dropped.
// A stored file that was not read and cannot be kept aside is never written
// over in that run. Every file is written whole into memory first and then
// replaces the old one atomically, so a failed write leaves the old file as
// it was.
//
// Threads: the start task's first frame and step run on the game thread,
// its exit and the start-up checks on the UI thread; never at the same time.
// The image writes also run on the UI thread for a game thread the shut-down
// left running (system_snapshot.h), from copies that thread made; the
// writable flags they read were set before the first copy was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_context.h"
#include "text/sound_state.h"

namespace adv {

inline constexpr uint16_t SystemFileVersion = 26;
inline constexpr size_t SystemFileSettingsOffset = 2;
inline constexpr size_t SystemFileSoundOffset = SystemFileSettingsOffset + sizeof(SettingsBlock);  // 818
inline constexpr size_t SystemFileMemoryOffset = SystemFileSoundOffset + SoundSettingsSize;        // 3762
inline constexpr size_t SystemFileBitmapsOffset = SystemFileMemoryOffset + 4 * SystemMemorySize;   // 7858
static_assert(SystemFileSoundOffset == 818 && SystemFileMemoryOffset == 3762 && SystemFileBitmapsOffset == 7858);

inline constexpr size_t MaxSystemFileSize = 64u << 20;
inline constexpr size_t MaxAccessFileSize = 33u << 20;
// The largest text-id and file-record counts taken from the table headers;
// the bitmaps made from them stay below 4 MiB.
inline constexpr uint32_t MaxTextCount = 1u << 25;
inline constexpr uint32_t MaxFileCount = 1u << 24;
// Counts above these are reported to the player and used anyway.
inline constexpr uint32_t TextCountWarning = 200000;
inline constexpr uint32_t FileCountWarning = 65535;

inline constexpr const char* SystemFileName = "system.dat";
// Where a "system.dat" that could not be read is kept before the defaults
// replace it (one copy; a later one replaces it).
inline constexpr const char* SystemFileKeptName = "system.dat.bad";
inline constexpr const char* AccessFileName = "access.dat";
// Where an "access.dat" that could not be read is kept (one copy).
inline constexpr const char* AccessFileKeptName = "access.dat.bad";
inline constexpr const char* ArchiveListFileName = "archive.dat";

// The save folder path, a backslash and name.
std::string AdvSaveFilePath(const char* name);

// ---- "system.dat" ----

// Fills the settings block with its defaults; the build stamp is left alone.
void AdvSettingsDefaults(SettingsBlock* settings);
// Checks a whole "system.dat" image and takes it into data: the settings
// block, the sound settings, SystemMemory and both bitmaps (new counted
// blocks; the old ones are freed). False, with data unchanged and *error set
// to the log text, when the image is short or a bitmap runs past its end or
// cannot be allocated.
bool AdvSystemDataParse(const uint8_t* bytes, size_t size, StartTaskData* data, const char** error);
// The "system.dat" image of data (the settings block as it is now).
std::vector<uint8_t> AdvSystemDataImage(const StartTaskData* data);
// The same image into *image, reusing its memory.
void AdvSystemDataImageInto(const StartTaskData* data, std::vector<uint8_t>* image);
// Stores the window mode in the settings block of a "system.dat" image.
void AdvSystemImageSetWindowMode(std::vector<uint8_t>* image, int32_t windowMode);
// Reads "system.dat" from the save folder into data; false after logging why.
bool AdvSystemDataRead(StartTaskData* data);
// Makes the defaults: the settings and sound defaults, the build stamp of
// "Script.src" and zeroed bitmaps sized from "Text.dat" and "File.dat", then
// writes "system.dat"; 1, or 0 after logging why (nothing written). A
// "system.dat" already there (one that could not be read) is first moved to
// "system.dat.bad", and that is logged.
int32_t AdvSystemDataCreate(StartTaskData* data);
// Stores the window mode into the settings and writes "system.dat"; 1, or 0
// after logging the failure (the old file stays whole) or when the stored
// file could not be read and stays in place.
int32_t AdvSystemDataWrite(StartTaskData* data);
// Writes a whole "system.dat" image as AdvSystemDataWrite does; false after
// logging why not.
bool AdvSystemImageWrite(const std::vector<uint8_t>& image);
// Makes both bitmaps at least as long as the loaded tables' counts need
// (text count / 8 + 1 and file count / 4 + 1 bytes), keeping their bits.
void AdvSystemBitmapsEnsure(StartTaskData* data);
// Frees both bitmaps.
void AdvSystemBitmapsFree(StartTaskData* data);

// ---- "access.dat" ----

// Adds every whole 33-byte record of a scrambled "access.dat" image (which is
// descrambled in place) to the access list.
void AdvAccessParse(uint8_t* bytes, size_t size);
// The scrambled "access.dat" image of the access list.
std::vector<uint8_t> AdvAccessImage(const StartTaskData* data);
// The access list's records as they are in memory (not scrambled) into
// *records, reusing its memory.
void AdvAccessRecordsInto(const StartTaskData* data, std::vector<uint8_t>* records);
// Reads "access.dat" from the save folder when it exists and is not empty;
// one that is too large or cannot be read is kept as "access.dat.bad".
void AdvAccessRead(StartTaskData* data);
// Writes "access.dat"; 0 without an access list, when the write fails, or
// when the stored file could not be read and stays in place.
int32_t AdvAccessWrite(StartTaskData* data);
// Writes a whole scrambled "access.dat" image as AdvAccessWrite does; false
// after logging why not.
bool AdvAccessImageWrite(const std::vector<uint8_t>& image);

// ---- "archive.dat", build stamp, clean-up ----

// Registers the folder "data" and then each archive folder named in comma
// field index of "archive.dat" as search paths; 1, or 0 after a message box.
// A folder, or an "archive.dat", that really lies outside the game's folders
// (a link leading out) is logged and left out.
int32_t AdvArchiveListLoad(int32_t index);
// Registers the archive folders of one "archive.dat" text (field index); a
// folder that leads outside the game's folders (AdvScriptPathAllowed) is
// logged and left out. False when the text has no such field.
bool AdvArchiveListRegister(const char* text, int32_t index);
// True when "system.dat" exists in the save folder, parses, and its build
// stamp differs from that of "Script.src". A missing "system.dat", one that
// does not parse (the start keeps it aside and makes the defaults) and a
// missing "Script.src" (the script load reports it) compare nothing.
bool AdvScriptStampCheck();
// The window mode the start task will apply from "system.dat": 1 full
// screen, 0 window (also for a missing file or one that does not parse,
// which the start replaces with the defaults).
int32_t AdvStoredWindowMode();
// Deletes the system's files (regular files ending in ".dat" or ".jpg") in
// the save folder itself, never in a folder below it and never through a
// link; 1, or 0 when the save folder cannot be listed.
int32_t AdvSaveFolderClean();

}  // namespace adv
