// String, path and system helpers (see string_helpers.h).
#include "shell/string_helpers.h"

#include <cstring>

#include "sys/display.h"
#include "sys/file.h"

namespace adv {
namespace {

// The most bytes AdvRemoveChars looks at, and the size of its stack copy; a longer length is cut
// to this.
constexpr int32_t RemoveCharsLimit = 260;

bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The length of the character at text: 2 for a lead byte followed by a byte
// that is not the terminator, else 1.
size_t CharacterLength(const char* text) { return IsLeadByte(text[0]) && text[1] != '\0' ? 2 : 1; }

// Gives the value of one hexadecimal digit in either case, or -1, which ends AdvParseHex's run
// unless the byte is an x.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Example: source "ab,c", delimiters ",", maximum 3 copies "ab" (2 + 1 fits in 3), stops at the
// comma and returns 3, so source + 3 is "c".
int32_t AdvCopyToken(char* out, const char* source, const char* delimiters, int32_t maximum) {
  if (maximum <= 0 || !out) return 1;
  out[0] = '\0';
  int32_t copied = 0;
  while (source[copied] != '\0') {
    size_t length = CharacterLength(source + copied);
    // A lead byte right before the terminator has length 1 but is still never compared with the
    // delimiters.
    if (length == 1 && !IsLeadByte(source[copied]) && std::strchr(delimiters, source[copied])) break;
    if (copied + static_cast<int32_t>(length) + 1 > maximum) break;  // no room for it and the terminator
    std::memcpy(out + copied, source + copied, length);
    copied += static_cast<int32_t>(length);
    out[copied] = '\0';
  }
  return copied + 1;
}

int32_t AdvGetField(char* out, const char* text, int32_t n, char delimiter, size_t outSize) {
  if (outSize > 0) out[0] = '\0';
  // Skip n fields.
  const char* p = text;
  for (int32_t field = 0; field < n; ++field) {
    while (*p != '\0' && !(*p == delimiter && !IsLeadByte(*p))) p += CharacterLength(p);
    if (*p == '\0') return 0;
    ++p;  // the delimiter
  }
  size_t copied = 0;
  while (*p != '\0' && !(*p == delimiter && !IsLeadByte(*p))) {
    size_t length = CharacterLength(p);
    // With outSize 0 nothing is copied or written, and the result is 1.
    if (copied + length + 1 > outSize) break;
    std::memcpy(out + copied, p, length);
    copied += length;
    p += length;
  }
  if (outSize > 0) out[copied] = '\0';
  return static_cast<int32_t>(copied) + 1;
}

int32_t AdvParseInt(const char* text, int32_t* digits) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  int32_t count = 0;
  // Digits wrap modulo 2^32; "-12" builds 12, and 0u - 12 turns back into -12, with 2 digits.
  for (; *text >= '0' && *text <= '9'; ++text, ++count) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (digits) *digits = count;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

uint32_t AdvParseHex(const char* text, int32_t* count) {
  int32_t run = 0;
  while (HexDigit(text[run]) >= 0 || text[run] == 'x' || text[run] == 'X') ++run;
  if (count) *count = run;
  uint32_t value = 0;
  int shift = 0;
  // Example "0x1f": the run is 4; f gives 15, 1 adds 16, and the x stops the loop at 31.
  for (int32_t i = run - 1; i >= 0 && text[i] != 'x' && text[i] != 'X'; --i) {
    // The shift cap skips digits beyond the last eight instead of shifting by 32 or more.
    if (shift < 32) value |= static_cast<uint32_t>(HexDigit(text[i])) << shift;
    shift += 4;
  }
  return value;
}

int32_t AdvLineLength(const char* text) {
  int32_t length = 0;
  while (text[length] != '\0' && text[length] != '\r' && text[length] != '\n') ++length;
  if (text[length] == '\r') return text[length + 1] == '\n' ? length + 2 : length + 1;
  if (text[length] == '\n') return length + 1;
  return length;
}

int32_t AdvRemoveChars(char* text, const char* set, int32_t length, int32_t setSize) {
  if (length < 0) length = 0;
  if (length > RemoveCharsLimit) length = RemoveCharsLimit;
  if (setSize < 0) setSize = 0;
  // The kept bytes are written back into text from this copy.
  char copy[RemoveCharsLimit];
  std::memcpy(copy, text, static_cast<size_t>(length));
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i)
    if (setSize == 0 || !std::memchr(set, copy[i], static_cast<size_t>(setSize))) text[kept++] = copy[i];
  // When all 260 bytes are kept, no terminator fits in the 260-byte buffer.
  if (kept < RemoveCharsLimit) text[kept] = '\0';
  return kept;
}

int32_t AdvPathExists(const char* path) {
  // The folder test comes first, so a folder always gives 2.
  if (sys::folderExists(path)) return 2;
  return sys::fileExists(path) ? 1 : 0;
}

// By handle, the counter ends at the 1-based position of the match. Otherwise a counter of n stops
// at the (n+1)th monitor: with 1, the first monitor takes it to 0 and goes on, and the second
// takes it to -1 and is copied.
bool AdvMonitorEnumProc(intptr_t monitor, const int32_t rect[4], MonitorSearch* search) {
  if (search->mode == MonitorSearchByHandle) {
    ++search->counter;
    if (monitor != search->monitor) return true;
    std::memcpy(search->rect, rect, sizeof(search->rect));
    return false;
  }
  if (--search->counter >= 0) return true;
  std::memcpy(search->rect, rect, sizeof(search->rect));
  search->monitor = monitor;
  search->counter = static_cast<int32_t>(search->mode & 0xFFFF);
  return false;
}

void AdvEnumDisplayMonitors(MonitorSearch* search) {
  int count = sys::displayCount();
  for (int index = 0; index < count; ++index) {
    sys::Rect bounds{};
    if (!sys::displayBounds(index, &bounds)) continue;
    const int32_t rect[4] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    // Handles are index + 1, so 0 stays free for none. A display whose bounds cannot be read is
    // skipped and never reaches the counter.
    if (!AdvMonitorEnumProc(index + 1, rect, search)) return;
  }
}

}  // namespace adv
