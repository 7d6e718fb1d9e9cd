// script_disasm: prints the text form of the compiled script in a folder
// ("Script.src" and its four table files), or finds the source lines of the
// code offsets that the game's log lines give.
//
//   script_disasm FOLDER
//   script_disasm --map MAPFILE [OFFSET | "LOG LINE"]...
//
// With --map each OFFSET (a number, or a log line such as
// "[140]内部エラー code = [0x00030003]", whose first [N] is the offset) is
// printed with the source line its code came from; with no OFFSET the log
// lines are read from standard input and each one that gives an offset is
// printed with its source line after it.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "script_assembler.h"

namespace {

constexpr const char* Usage =
    "usage: script_disasm FOLDER\n"
    "       script_disasm --map MAPFILE [OFFSET | \"LOG LINE\"]...\n"
    "Prints the text form of the compiled script in FOLDER; with --map, the\n"
    "source line (from script_asm --map) of each code offset, or of the [N] of\n"
    "each log line (read from standard input when none is given).\n";

// The offset an argument or a log line gives: a whole number, or the first
// "[N]" in the text.
std::optional<uint32_t> OffsetOf(const std::string& text) {
  size_t digits = text.find_first_not_of("0123456789");
  if (!text.empty() && digits == std::string::npos) return static_cast<uint32_t>(std::stoul(text));
  const size_t open = text.find('[');
  if (open == std::string::npos) return std::nullopt;
  const size_t close = text.find(']', open);
  const std::string number = text.substr(open + 1, close == std::string::npos ? 0 : close - open - 1);
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(number));
}

int LookUp(const std::string& mapPath, const std::vector<std::string>& queries) {
  std::string map, error;
  if (!scriptasm::ReadTextFile(mapPath, &map, &error)) {
    std::fprintf(stderr, "script_disasm: %s\n", error.c_str());
    return 1;
  }
  auto source = [&](uint32_t offset) {
    std::string line = scriptasm::LineMapLookUp(map, offset);
    return line.empty() ? std::string("not in the map") : line;
  };
  if (queries.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      const std::optional<uint32_t> offset = OffsetOf(line);
      std::printf("%s%s%s\n", line.c_str(), offset ? "  <- " : "", offset ? source(*offset).c_str() : "");
    }
    return 0;
  }
  int status = 0;
  for (const std::string& query : queries) {
    const std::optional<uint32_t> offset = OffsetOf(query);
    if (!offset) {
      std::fprintf(stderr, "script_disasm: no offset in \"%s\"\n", query.c_str());
      status = 1;
      continue;
    }
    std::printf("%u: %s\n", *offset, source(*offset).c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--map")
    return LookUp(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(Usage, stderr);
    return 2;
  }
  scriptasm::GameFiles files;
  std::string error;
  if (!scriptasm::ReadGameFiles(argv[1], &files, &error)) {
    std::fprintf(stderr, "script_disasm: %s\n", error.c_str());
    return 1;
  }
  std::fputs(scriptasm::Disassemble(files).c_str(), stdout);
  return 0;
}
