// The game's own INI reader and the four profile commands of group 0x12.
//
// Reading goes through the engine's file layer, so an INI file may lie in the
// save folder, the program folder, a search folder or a .pac archive. Writing
// goes through the system's profile functions (sys/profile.h) into the save
// folder and replaces the file atomically.
//
// INI text: lines end in CR LF, LF or CR; a line beginning with ";" is a
// comment; a line beginning with "[" starts a section, found by comparing the
// line's beginning with "[section]"; inside a section a line holding "=" holds
// a value, and its key matches when the looked-for key occurs anywhere in the
// text before the "=" (a substring test, so key A matches a line "XA=..." that
// comes first). Text is the system's bytes.
//
// Limits: files larger than MaxIniFileSize are not read (the default stays);
// values are cut to the caller's buffer. INI file names given by scripts may
// carry a folder part ("ini\x.ini", "ini/x.ini"), which lies inside the save
// folder or the program folder; absolute names (a leading "\" or "/", a
// drive "X:") and names with a ".." component are refused.
//
// Runs on the thread that runs the interpreter, and on the UI thread at
// start-up ("System.ini").
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/profile.h"

namespace adv {

// The same limit as the system's profile functions, which write the files.
inline constexpr size_t MaxIniFileSize = sys::ProfileFileLimit;
// The text operands and the value buffers of the profile commands.
inline constexpr size_t IniTextSize = 4096;
// A quoted value and its quotes must fit in this many bytes.
inline constexpr size_t IniQuotedLimit = 4092;

// The offset just after the end of the line that begins with "[section]", or
// length when no line does.
size_t AdvIniFindSection(const char* section, const char* text, size_t length);
// Looks key up in section of file (opened through the file layer): 1 when
// found, else 0 (also when the file cannot be read). For a found key whose
// value is empty, out is left unchanged; otherwise out receives the rest of
// the line, line end included, cut to outSize - 1 bytes and terminated.
int32_t AdvIniReadValue(const char* key, const char* section, char* out, size_t outSize, const char* file);
// The same over a whole INI text in memory (terminated; a NUL ends the text).
int32_t AdvIniReadValueText(const char* key, const char* section, char* out, size_t outSize, const char* text);
// out = defaultText, then the value of key (AdvIniReadValue), with trailing
// white space removed and one pair of surrounding double quotes taken off;
// returns the length of out.
int32_t AdvIniGetString(const char* section, const char* key, const char* defaultText, char* out, size_t outSize,
                        const char* file);
// The integer value of text after trailing white space is removed (an
// optional sign and decimal digits), or defaultValue for an empty text.
int32_t AdvIniParseInt(int32_t defaultValue, const char* text);
// The name in the save folder when that file exists, else in the program
// folder when it exists there, else the bare name (found through the search
// folders and archives).
void AdvIniResolvePath(char* out, size_t outSize, const char* name);
// Removes trailing white space (space, tab, CR, LF, form feed, vertical tab)
// in place.
void AdvTrimRight(char* text);
// Puts double quotes around text in place when the result fits in size bytes
// (terminator included); false, leaving text unchanged, otherwise.
bool AdvQuote(char* text, size_t size);
// True for a name a script may give as an INI file: not empty, not absolute
// (no leading "\" or "/", no drive letter and colon) and no component ".."
// (AdvIsAbsolutePath, AdvPathHasParentStep).
bool AdvIniFileNameOk(const char* name);

// Binds get_private_profile_string, get_private_profile_int,
// write_private_profile_string and write_private_profile_int.
void AdvProfileCommandsBind();

}  // namespace adv
