// The game's INI reader (see ini_reader.h). It reads the whole file through
// the engine's file layer into a terminated buffer and walks it line by line;
// every copy is bounded by its destination.
#include "shell/ini_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "TEV.h"
#include "shell/program_values.h"
#include "script/script_log.h"
#include "shell/script_paths.h"
#include "shell/string_helpers.h"
#include "sys/file.h"

namespace adv {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The whole file, terminated; false when it cannot be opened or read, or is
// larger than MaxIniFileSize.
bool ReadIniFile(const char* file, std::vector<char>* text) {
  // The size is checked before anything is allocated, and the buffer gets one zeroed byte more
  // than the file, so the text read is terminated; the strlen in AdvIniReadValueText depends on
  // that.
  TevFileInfo info{};
  const sys::File ini(TevFileCreate(file, &info));
  if (!ini) return false;
  if (info.size > MaxIniFileSize) {
    AdvLog(LogKeyError, "%s: %u bytes is larger than %zu; not read", file, info.size, MaxIniFileSize);
    return false;
  }
  text->assign(info.size + size_t{1}, '\0');
  return sys::fileReadExact(ini.handle(), text->data(), info.size);
}

// Copies text into out of outSize bytes, cut and terminated.
void CopyBounded(char* out, size_t outSize, const char* text, size_t length) {
  // A zero outSize writes nothing; otherwise at most outSize - 1 bytes are copied, so outSize 4
  // and length 10 give 3 bytes and out[3] = '\0'.
  if (outSize == 0) return;
  if (length > outSize - 1) length = outSize - 1;
  std::memmove(out, text, length);
  out[length] = '\0';
}

}  // namespace

// The header is matched only at a line's start and as a prefix, so "[Main]" also matches a line
// "[Main]2"; the length check keeps memcmp inside the text; the result is the next line's offset.
size_t AdvIniFindSection(const char* section, const char* text, size_t length) {
  std::string header = std::string("[") + section + "]";
  size_t position = 0;
  while (position < length) {
    const char* line = text + position;
    size_t lineLength = static_cast<size_t>(AdvLineLength(line));
    if (length - position >= header.size() && std::memcmp(line, header.data(), header.size()) == 0)
      return position + lineLength;
    if (lineLength == 0) break;  // a NUL inside the text ends it
    position += lineLength;
  }
  return length;
}

// The file is read anew for every lookup; an unreadable file leaves out untouched.
int32_t AdvIniReadValue(const char* key, const char* section, char* out, size_t outSize, const char* file) {
  std::vector<char> buffer;
  if (!ReadIniFile(file, &buffer)) return 0;
  return AdvIniReadValueText(key, section, out, outSize, buffer.data());
}

int32_t AdvIniReadValueText(const char* key, const char* section, char* out, size_t outSize, const char* text) {
  const size_t length = std::strlen(text);
  std::vector<char> keyText(IniTextSize);
  for (size_t position = AdvIniFindSection(section, text, length); position < length;) {
    const char* line = text + position;
    size_t lineLength = static_cast<size_t>(AdvLineLength(line));
    if (lineLength == 0) break;
    position += lineLength;
    // Only a ";" in the first column marks a comment; a line indented before ";" is read as a key
    // line.
    if (line[0] == ';' || line[0] == '\r' || line[0] == '\n') continue;
    if (line[0] == '[') return 0;
    int32_t copied = AdvCopyToken(keyText.data(), line, "=\r\n", static_cast<int32_t>(keyText.size()));
    // value starts just past the counted text, so a line counts only when the character counted
    // last is the "=".
    if (line[copied - 1] != '=') continue;  // no value on this line
    if (!std::strstr(keyText.data(), key)) continue;
    const char* value = line + copied;
    while (*value == ' ' || *value == '\t') ++value;
    // Returning 1 with out untouched keeps the caller's default, which AdvIniGetString put there.
    if (IsLineEnd(*value)) return 1;
    // The copy includes the line end; AdvIniGetString's AdvTrimRight removes it.
    CopyBounded(out, outSize, value, static_cast<size_t>(AdvLineLength(value)));
    return 1;
  }
  return 0;
}

// With a value "abc" and CR LF, the trim leaves 5 bytes, the quotes go and 3 is returned; a lone
// quote is kept.
int32_t AdvIniGetString(const char* section, const char* key, const char* defaultText, char* out, size_t outSize,
                        const char* file) {
  if (outSize == 0) return 0;
  CopyBounded(out, outSize, defaultText, std::strlen(defaultText));
  AdvIniReadValue(key, section, out, outSize, file);
  AdvTrimRight(out);
  size_t length = std::strlen(out);
  if (length >= 2 && out[0] == '"' && out[length - 1] == '"') {
    std::memmove(out, out + 1, length - 2);
    out[length - 2] = '\0';
  }
  return static_cast<int32_t>(std::strlen(out));
}

// Trimming writes, so text is first copied into a local buffer and cut at 4095 bytes; an empty or
// all-white-space text gives defaultValue.
int32_t AdvIniParseInt(int32_t defaultValue, const char* text) {
  char copy[IniTextSize];
  CopyBounded(copy, sizeof(copy), text, std::strlen(text));
  AdvTrimRight(copy);
  if (copy[0] == '\0') return defaultValue;
  return AdvParseInt(copy, nullptr);
}

// An empty save folder is never tried, and an empty program path from TevGetFilePath falls back to
// the program values' folder.
void AdvIniResolvePath(char* out, size_t outSize, const char* name) {
  std::string inSaveFolder = std::string(AdvProgramValues().saveFolder) + "\\" + name;
  const char* programFolder = TevGetFilePath();
  std::string inProgramFolder =
      std::string(programFolder && programFolder[0] ? programFolder : AdvProgramValues().programFolder) + "\\" + name;
  const std::string* chosen = nullptr;
  if (AdvProgramValues().saveFolder[0] && sys::fileExists(inSaveFolder))
    chosen = &inSaveFolder;
  else if (sys::fileExists(inProgramFolder))
    chosen = &inProgramFolder;
  if (chosen)
    CopyBounded(out, outSize, chosen->c_str(), chosen->size());
  else
    CopyBounded(out, outSize, name, std::strlen(name));
}

void AdvTrimRight(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && IsWhiteSpace(text[length - 1])) --length;
  text[length] = '\0';
}

// Two quotes and the terminator need length + 3 bytes: with size 8, five characters fit and six
// are refused.
bool AdvQuote(char* text, size_t size) {
  size_t length = std::strlen(text);
  if (length + 3 > size) return false;
  std::memmove(text + 1, text, length);
  text[0] = '"';
  text[length + 1] = '"';
  text[length + 2] = '\0';
  return true;
}

// A null or empty name is refused before either path check is called.
bool AdvIniFileNameOk(const char* name) {
  return name && name[0] != '\0' && !AdvIsAbsolutePath(name) && !AdvPathHasParentStep(name);
}

}  // namespace adv
