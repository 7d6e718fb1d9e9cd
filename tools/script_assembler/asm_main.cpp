// script_asm: assembles a script in the text form (tools/README.md) into
// "Script.src", "File.dat", "Text.dat", "Mem.dat" and "Point.dat".
//
//   script_asm [--scramble] [--stamp N] [--map MAPFILE] [--earlier FOLDER]
//              [--break-saves] -o FOLDER SOURCE
//   script_asm --commands [WORD]
//
// Errors are "SOURCE:LINE: message" lines on standard error, exit code 1;
// warnings are "SOURCE:LINE: warning: message" lines, and the files are
// written all the same.
// --map writes the line map (code offsets to source lines) for
// script_disasm --map; --commands lists the commands with their arguments.
// Before it writes, a build with the same stamp as the one already in FOLDER
// (or in the folder --earlier names) is checked against it: saves made with
// that build point at its code, texts and file names, and the game takes
// them over without asking. A build that moves one of those places is
// refused, the old files left as they were, and so is one whose earlier
// build is damaged (some of its files missing, empty, cut short or not as
// its record gives them), which cannot be checked; --break-saves writes it
// all the same and says in warning lines what it moved (earlier_build.cpp).
// Beside the five files goes the record of the build (BuildRecord.txt, see
// build_record.h), which the next build judges this one through.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "format/command_table.h"
#include "script_assembler.h"

namespace {

constexpr const char* Usage =
    "usage: script_asm [--scramble] [--stamp N] [--map MAPFILE] [--earlier FOLDER] [--break-saves]\n"
    "                  -o FOLDER SOURCE\n"
    "       script_asm --commands [WORD]\n"
    "Assembles SOURCE into Script.src, File.dat, Text.dat, Mem.dat and Point.dat in FOLDER,\n"
    "with BuildRecord.txt, the record of the build that the next one is checked\n"
    "against (the game never reads it; tevpack leaves it out).\n"
    "  --scramble     store the table bodies scrambled, as shipped games do\n"
    "  --stamp N      the build stamp of Script.src (overrides .stamp)\n"
    "  --map MAPFILE  also write the line map that script_disasm --map reads\n"
    "  --earlier FOLDER  the build whose players' saves this one must keep (by\n"
    "                 default the build already in the -o FOLDER); with the same\n"
    "                 stamp, a build that moves code, texts or file names those\n"
    "                 saves point at is refused and nothing is written; so is\n"
    "                 every build while that one is damaged (a file missing,\n"
    "                 empty, cut short or not as its record gives it)\n"
    "  --break-saves  write the build even so, saying what it moves (no player\n"
    "                 has such saves)\n"
    "  --commands     list every command with its arguments in push order\n"
    "                 (those containing WORD); a name without a kind is a number,\n"
    "                 text a \"text\" or str(N), file a file(\"NAME\") or str(N),\n"
    "                 str a string register, label a label\n";

// Every script command whose name contains word, one call shape a line.
int ListCommands(const std::string& word) {
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    if (adv::CommandGroupOf(entry.code) == adv::CoreGroup) continue;
    if (std::string(entry.name).find(word) == std::string::npos) continue;
    std::printf("%s(%s)\n", entry.name, entry.arguments);
  }
  return 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return file.good();
}

}  // namespace

int main(int argc, char** argv) {
  scriptasm::AssembleOptions options;
  std::string folder;
  std::string source;
  std::string mapPath;
  std::string earlier;
  bool breakSaves = false;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments[0] == "--commands" && arguments.size() <= 2)
    return ListCommands(arguments.size() == 2 ? arguments[1] : "");
  bool usable = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--scramble") {
      options.scramble = true;
    } else if (argument == "--stamp" && hasValue) {
      options.buildStamp = static_cast<uint32_t>(std::strtoul(arguments[++i].c_str(), nullptr, 0));
    } else if (argument == "--map" && hasValue) {
      mapPath = arguments[++i];
    } else if (argument == "--earlier" && hasValue) {
      earlier = arguments[++i];
    } else if (argument == "--break-saves") {
      breakSaves = true;
    } else if (argument == "-o" && hasValue) {
      folder = arguments[++i];
    } else if (source.empty() && !argument.empty() && argument[0] != '-') {
      source = argument;
    } else {
      usable = false;
    }
  }
  if (!usable || folder.empty() || source.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  std::string text, message;
  if (!scriptasm::ReadTextFile(source, &text, &message)) {
    std::fprintf(stderr, "script_asm: %s\n", message.c_str());
    return 1;
  }
  scriptasm::AssembleResult result = scriptasm::Assemble(text, options, source);
  std::fputs(result.messages.c_str(), stderr);
  if (!result.ok) return 1;
  scriptasm::EarlierBuildJudging how;
  how.folder = earlier.empty() ? folder : earlier;
  how.named = !earlier.empty();
  how.breakSaves = breakSaves;
  how.source = source;
  const scriptasm::Verdict verdict = scriptasm::JudgeEarlierBuild(result, scriptasm::ReadFolderBuild(how.folder), how);
  std::fputs(verdict.messages.c_str(), stderr);
  if (!verdict.write) return 1;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string record = scriptasm::FormatBuildRecord(scriptasm::MakeBuildRecord(result, source));
  if (!scriptasm::WriteGameFiles(result.files, folder, &message, record)) {
    std::fprintf(stderr, "script_asm: %s\n", message.c_str());
    return 1;
  }
  if (!mapPath.empty() && !WriteText(mapPath, scriptasm::FormatLineMap(result.lineMap, source))) {
    std::fprintf(stderr, "script_asm: cannot write %s\n", mapPath.c_str());
    return 1;
  }
  return 0;
}
