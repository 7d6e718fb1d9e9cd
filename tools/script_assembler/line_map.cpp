// The line map of an assembled script: which source line made the code at a
// byte offset of "Script.src". Written beside the compiled files on request
// and read back by script_disasm --map; the stored formats do not change.
#include <charconv>
#include <sstream>

#include "script_assembler.h"

namespace scriptasm {

std::string FormatLineMap(const std::vector<LineMapEntry>& map, std::string_view sourceName) {
  std::ostringstream out;
  out << "; line map: start end source:line (byte offsets in Script.src)\n";
  for (const LineMapEntry& entry : map)
    out << entry.start << " " << entry.end << " " << sourceName << ":" << entry.line << "\n";
  return out.str();
}

std::string LineMapLookUp(std::string_view mapText, uint32_t offset) {
  while (!mapText.empty()) {
    const size_t newline = mapText.find('\n');
    std::string_view line = mapText.substr(0, newline);
    mapText.remove_prefix(newline == std::string_view::npos ? mapText.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    uint32_t start = 0;
    uint32_t end = 0;
    auto [afterStart, startError] = std::from_chars(line.data(), line.data() + line.size(), start);
    if (startError != std::errc() || afterStart == line.data() + line.size() || *afterStart != ' ') continue;
    auto [afterEnd, endError] = std::from_chars(afterStart + 1, line.data() + line.size(), end);
    if (endError != std::errc() || afterEnd == line.data() + line.size() || *afterEnd != ' ') continue;
    if (start < offset && offset <= end) return std::string(afterEnd + 1, line.data() + line.size());
  }
  return "";
}

}  // namespace scriptasm
