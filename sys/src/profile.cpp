// INI profile reading and writing over whole-file texts.
#include "sys/profile.h"

#include <strings.h>

#include <vector>

#include "sys/file.h"

namespace sys {
namespace {

struct Line {
  size_t begin;    // first byte of the line
  size_t end;      // one past the last byte before the line ending
  size_t next;     // first byte of the following line
};

// Cuts text into lines without their endings. A line ends at "\r\n", a lone "\r" or a lone "\n". A
// final line with no ending gets next == end == size. Empty text gives no lines, and a trailing
// ending adds no empty line. Example: "a\r\nb" gives {0,1,3} and {3,4,4}.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = position;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    size_t next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    // A "\n" counts only when it stands alone or follows the "\r" just taken. In "\n\r" the "\r"
    // therefore starts a second, empty line.
    if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r')) ++next;
    if (next == end && next < text.size()) ++next;
    lines.push_back({position, end, next});
    position = next;
  }
  return lines;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so strncasecmp never reads past either view, neither of which
  // has a terminating NUL.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section name of a "[name]" line, or false.
bool sectionName(std::string_view line, std::string_view* name) {
  // Anything after the first ']' is ignored, so "[a] x" names section "a". "[]" names the empty
  // section.
  line = trim(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = trim(line.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, or false.
bool keyName(std::string_view line, std::string_view* key, std::string_view* value) {
  // The split is at the first '=', so a value may itself hold '='. A line without '=' is never a
  // key, even inside the section.
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  *key = trim(line.substr(0, equals));
  *value = trim(line.substr(equals + 1));
  return true;
}

struct Location {
  bool sectionFound = false;
  size_t sectionEndLine = 0;  // index of the first line after the section's last non-empty line
  bool keyFound = false;
  size_t keyLine = 0;
};

// Only the first section whose name matches is searched, and the scan stops at the next header
// after it. Inside it, the first matching key wins.
Location locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
  Location location;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    std::string_view name;
    if (sectionName(line, &name)) {
      if (inSection) break;
      if (equalsNoCase(name, section)) {
        inSection = true;
        location.sectionFound = true;
        // Starting just after the header lets a section with no non-empty lines get its new key
        // directly below the header.
        location.sectionEndLine = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    // Blank lines are not counted, so a key added later goes before the blank lines that separate
    // sections.
    if (!trim(line).empty()) location.sectionEndLine = i + 1;
    std::string_view lineKey, value;
    if (!location.keyFound && keyName(line, &lineKey, &value) && equalsNoCase(lineKey, key)) {
      location.keyFound = true;
      location.keyLine = i;
    }
  }
  return location;
}

std::string readWhole(std::string_view path, bool* ok) {
  const WholeFile file = readWholeFile(path, ProfileFileLimit);
  *ok = file.ok();
  return std::string(file.bytes.begin(), file.bytes.end());
}

}  // namespace

std::string profileFindValue(std::string_view text, std::string_view section, std::string_view key, bool* found) {
  std::vector<Line> lines = splitLines(text);
  Location location = locate(text, lines, section, key);
  *found = location.keyFound;
  if (!location.keyFound) return {};
  const Line& line = lines[location.keyLine];
  std::string_view lineKey, value;
  keyName(text.substr(line.begin, line.end - line.begin), &lineKey, &value);
  // Quotes are stripped only when the same quote closes the value: "a" gives a, but "a' stays as
  // written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::string profileSetValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
  std::vector<Line> lines = splitLines(text);
  Location location = locate(text, lines, section, key);
  // The key is written as the caller spells it, even when it replaces a key spelled with other
  // letter cases.
  std::string entry = std::string(key) + "=" + std::string(value);
  std::string out;
  if (location.keyFound) {
    const Line& line = lines[location.keyLine];
    out.append(text.substr(0, line.begin));
    out.append(entry);
    // Only the bytes between begin and end are replaced, so the old line ending stays.
    out.append(text.substr(line.end));
    return out;
  }
  if (location.sectionFound) {
    // After the section's last non-empty line.
    const Line& last = lines[location.sectionEndLine - 1];
    out.append(text.substr(0, last.end));
    out.append("\r\n");
    out.append(entry);
    if (last.next > last.end) {
      // The new line takes over the old line's ending. For "x=1\n" it gives "x=1\r\ny=2\n".
      out.append(text.substr(last.end));  // keeps the old line ending and the rest
    } else {
      out.append("\r\n");
    }
    return out;
  }
  out.assign(text);
  // This keeps a new section from being joined to a last line that has no ending.
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append("\r\n");
  out.append("[").append(section).append("]\r\n").append(entry).append("\r\n");
  return out;
}

std::string profileReadString(std::string_view path, std::string_view section, std::string_view key,
                              std::string_view fallback) {
  bool ok = false;
  std::string text = readWhole(path, &ok);
  if (!ok) return std::string(fallback);
  bool found = false;
  std::string value = profileFindValue(text, section, key, &found);
  return found ? value : std::string(fallback);
}

int32_t profileReadInt(std::string_view path, std::string_view section, std::string_view key, int32_t fallback) {
  bool ok = false;
  std::string text = readWhole(path, &ok);
  if (!ok) return fallback;
  bool found = false;
  std::string value = profileFindValue(text, section, key, &found);
  if (!found) return fallback;
  size_t i = 0;
  while (i < value.size() && isSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  uint32_t number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
    number = number * 10u + static_cast<uint32_t>(value[i] - '0');
  // The sign is applied in unsigned arithmetic, which is defined: "-5" gives 0u - 5, and the cast
  // brings it back to -5.
  return static_cast<int32_t>(negative ? 0u - number : number);
}

bool profileWriteString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
  bool ok = false;
  std::string text = readWhole(path, &ok);
  // Unreadable or above the limit: never replaced blindly.
  if (!ok && fileExists(path)) return false;
  std::string updated = profileSetValue(text, section, key, value);
  // Nor made into a file that the readers would not read.
  if (updated.size() > ProfileFileLimit) return false;
  return writeFileAtomic(path, updated.data(), updated.size());
}

}  // namespace sys
