// Small engine-wide utilities shared by several engine subsystems.
#pragma once

#include <cstdint>

#include "TEV.h"

namespace tev {

// Greatest common divisor by Euclid's algorithm on int32 (a mod -1 is 0, so
// INT32_MIN never traps). Used by the renderers' aspect computations.
int32_t ComputeGcd(int32_t a, int32_t b);

// 1 when the text from the path's last "." (searched from the last character
// back to the second) equals extension (which includes its dot), ASCII letters
// compared case-insensitively; 0 otherwise or when there is no such dot.
int32_t MatchFileExtension(const char* path, const char* extension);

// Takes the point (left, top) of rect, finds the nearest display, writes that
// display's full rectangle over rect and returns its index (-1 when none).
int32_t GetMonitorRectAtPoint(TevRect* rect);

// Writes the 32 bits of value as "0"/"1" (most significant first) and a
// terminating zero into buffer (33 bytes); returns buffer.
char* FormatBinary32(char* buffer, uint32_t value);

// Counts the leading hex digits and x letters of text (case-insensitive),
// stores the count and returns the value read back from the last counted
// character to the first x: "0xff", "ff" and "x00ff" all give 255. Digits
// beyond the 32nd bit are dropped.
uint32_t ParseHexNumber(const char* text, int32_t* count);

// Skips one sign, reads decimal digits up to the first non-digit, stores the
// digit count and returns the value (negated after "-"); wraps as unsigned 32-bit.
int32_t ParseDecimalNumber(const char* text, int32_t* count);

// Formats at most 2047 characters and shows them in a message box; the box's result.
int32_t MessageBoxPrintf(void* window, const char* caption, uint32_t style, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace tev
