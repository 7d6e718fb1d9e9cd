// Small string, path and system helpers shared by several command groups.
// They work on NUL-terminated byte strings in the program's code page
// (Shift-JIS: a byte of 0x80 or above starts a two-byte character unless
// stated). No scan steps over a terminating NUL, also when a lead byte stands
// right before it, and no output is written beyond the size it is given.
// Pure functions except AdvPathExists and the monitor look-up; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace adv {

// Copies source into out up to the first character in delimiters (a byte of
// 0x80 or above is copied with the byte after it and never compared), the end
// of the source, or until the next character and the terminator would not fit
// in maximum bytes of out. out is NUL-terminated after every character.
// Returns the number of bytes copied + 1 (source + result is just after the
// delimiter).
int32_t AdvCopyToken(char* out, const char* source, const char* delimiters, int32_t maximum);

// Copies field n (from 0) of text, fields separated by delimiter, into out of
// outSize bytes (double-byte characters whole, NUL-terminated; a longer field
// is cut). Delimiter bytes inside double-byte characters do not count. The
// number of bytes copied + 1, or 0 when text has fewer than n delimiters (out
// is then empty).
int32_t AdvGetField(char* out, const char* text, int32_t n, char delimiter, size_t outSize);

// An optional "+" or "-", then decimal digits up to the first other byte,
// accumulated with 32-bit wrap-around. Stores the number of digits (without
// the sign) through digits when given; no digits give 0.
int32_t AdvParseInt(const char* text, int32_t* digits);

// The leading run of "0"-"9", "a"-"f" (either case) and "x": count = its
// length; the value is built from the run's last character backwards, four
// bits per digit, until an "x" or the start of the run ("0x1f" and "1f" give
// 31); only the last eight digits count.
uint32_t AdvParseHex(const char* text, int32_t* count);

// The number of bytes up to and including the end of the first line (CR LF
// counts both, a lone CR or LF one; the end of the text ends the count).
int32_t AdvLineLength(const char* text);

// Removes from text (a buffer of 260 bytes holding length bytes) every byte
// found in the first setSize bytes of set, keeping the order; returns the
// number of bytes kept and terminates the text when there is room. A set size
// of 0 keeps everything; at most 260 bytes are looked at.
int32_t AdvRemoveChars(char* text, const char* set, int32_t length, int32_t setSize);

// 0 when nothing is found at path, 2 for a folder, 1 for anything else.
int32_t AdvPathExists(const char* path);

// The data of a monitor enumeration: a monitor handle (display index + 1, 0 =
// none), a counter, the monitor rectangle and the mode.
struct MonitorSearch {
  intptr_t monitor;
  int32_t counter;
  int32_t rect[4];  // left, top, right, bottom
  uint32_t mode;
};
inline constexpr uint32_t MonitorSearchByHandle = 0x11000000;

// Called for each monitor (handle, its rectangle); returns false to stop.
// Mode 0x11000000: counts monitors and, at the one with search->monitor,
// copies its rectangle and stops. Any other mode: counts down, and when the
// counter goes below 0 copies that monitor's rectangle and handle, sets the
// counter to the mode's low 16 bits and stops.
bool AdvMonitorEnumProc(intptr_t monitor, const int32_t rect[4], MonitorSearch* search);
// Enumerates the displays through AdvMonitorEnumProc until it stops.
void AdvEnumDisplayMonitors(MonitorSearch* search);

}  // namespace adv
