// Small engine-wide utilities.
#include "core/utility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "sys/display.h"
#include "sys/message_box.h"

namespace tev {

// Each loop replaces (a, b) with (b, a mod b): (12, 18) gives (18, 12), (12, 6), (6, 0) and
// returns 6. The sign follows C++ %, so (4, -6) returns -2, and (0, 0) returns 0.
int32_t ComputeGcd(int32_t a, int32_t b) {
  while (b != 0) {
    int32_t remainder = (b == -1) ? 0 : a % b;
    a = b;
    b = remainder;
  }
  return a;
}

int32_t MatchFileExtension(const char* path, const char* extension) {
  if (!path || !extension) return 0;
  size_t length = std::strlen(path);
  const char* dot = nullptr;
  // Index 0 is never checked, so ".txt" has no dot to match; an empty path skips the loop and
  // returns 0.
  for (size_t i = length; i-- > 1;) {
    if (path[i] == '.') {
      dot = path + i;
      break;
    }
  }
  if (!dot) return 0;
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  // The comparison starts at the dot itself, which is why extension must include its dot.
  const char* a = dot;
  const char* b = extension;
  for (; *a && *b; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return 0;
  return (*a == '\0' && *b == '\0') ? 1 : 0;
}

int32_t GetMonitorRectAtPoint(TevRect* rect) {
  if (!rect) return -1;
  int index = sys::displayNearestPoint(rect->left, rect->top);
  if (index < 0) return -1;
  sys::Rect bounds;
  if (!sys::displayBounds(index, &bounds)) return -1;
  *rect = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  return index;
}

char* FormatBinary32(char* buffer, uint32_t value) {
  // buffer[0] takes bit 31, so value 5 ends in "101".
  for (int bit = 0; bit < 32; ++bit) buffer[bit] = (value & (0x80000000u >> bit)) ? '1' : '0';
  buffer[32] = '\0';
  return buffer;
}

uint32_t ParseHexNumber(const char* text, int32_t* count) {
  if (!text) return 0;
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  auto counted = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x'; };
  int32_t length = 0;
  while (length < static_cast<int32_t>(lowered.size()) && counted(lowered[length])) ++length;
  if (count) *count = length;
  uint32_t value = 0;
  int shift = 0;
  for (int32_t i = length - 1; i >= 0; --i) {
    char c = lowered[i];
    // The read goes right to left and stops at the nearest x, so "0x1x2" gives 2.
    if (c == 'x') break;
    uint32_t digit = (c <= '9') ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'a' + 10);
    // The guard keeps the shift below 32: "123456789" keeps its last eight digits, 0x23456789.
    if (shift < 32) value += digit << shift;
    shift += 4;
  }
  return value;
}

int32_t ParseDecimalNumber(const char* text, int32_t* count) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  uint32_t value = 0;
  int32_t digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (count) *count = digits;
  // The negation is done unsigned, so "-2147483648" returns INT32_MIN without signed overflow.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t MessageBoxPrintf(void* window, const char* caption, uint32_t style, const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // A null caption is shown as an empty one.
  return sys::messageBox(window, text, caption ? caption : "", style);
}

}  // namespace tev
