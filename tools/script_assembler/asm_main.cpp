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
// build is damaged (some of its files missing, empty or cut short), which
// cannot be checked; --break-saves writes it all the same and says in
// warning lines what it moved.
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
    "Assembles SOURCE into Script.src, File.dat, Text.dat, Mem.dat and Point.dat in FOLDER.\n"
    "  --scramble     store the table bodies scrambled, as shipped games do\n"
    "  --stamp N      the build stamp of Script.src (overrides .stamp)\n"
    "  --map MAPFILE  also write the line map that script_disasm --map reads\n"
    "  --earlier FOLDER  the build whose players' saves this one must keep (by\n"
    "                 default the build already in the -o FOLDER); with the same\n"
    "                 stamp, a build that moves code, texts or file names those\n"
    "                 saves point at is refused and nothing is written; so is\n"
    "                 every build while that one is damaged (a file missing,\n"
    "                 empty or cut short)\n"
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

// Whether the new build may be written over the earlier build in folder
// (named: the maker named it with --earlier, so it must hold a build). Saves
// made with a build of the same stamp point into its files, so a build that
// moves what they point at is refused; so is one that cannot be compared
// because the earlier build is damaged (some of its files missing, empty,
// cut short), as long as that build may have the same stamp: only a stamp
// read from its Script.src, and another one, shows that the game will ask
// the players to delete those saves anyway. With breakSaves the build is
// written all the same, and what it moves is said in warning lines.
bool MayWrite(const scriptasm::AssembleResult& result, const std::string& folder, bool named, bool breakSaves,
              const std::string& source) {
  scriptasm::GameFiles earlier;
  std::string damage;
  switch (scriptasm::ReadFolderBuild(folder, &earlier, &damage)) {
    case scriptasm::FolderBuild::None:
      if (!named) return true;  // the first build into this folder
      if (breakSaves) {
        std::fprintf(stderr, "script_asm: warning: --earlier %s holds no build; written with --break-saves\n",
                     folder.c_str());
        return true;
      }
      std::fprintf(stderr,
                   "script_asm: --earlier %s: cannot read %s/%s: the folder --earlier names must hold the build "
                   "whose players' saves this one keeps. Nothing was written.\n",
                   folder.c_str(), folder.c_str(), adv::ScriptFileName);
      return false;
    case scriptasm::FolderBuild::Damaged:
      break;
    case scriptasm::FolderBuild::Read:
      damage = scriptasm::EarlierBuildDamage(earlier);
      if (!damage.empty()) damage = folder + "/" + damage;
      break;
  }
  const std::optional<uint32_t> stamp = scriptasm::ScriptStamp(result.files.script);
  const std::optional<uint32_t> earlierStamp = scriptasm::ScriptStamp(earlier.script);
  if (earlierStamp && earlierStamp != stamp) return true;  // the game asks to delete the old saves
  if (!damage.empty()) {
    const std::string which =
        earlierStamp ? "a damaged build with the same stamp (" + std::to_string(*earlierStamp) + ")"
                     : "a damaged build whose stamp cannot be read (it may be this one's)";
    if (breakSaves) {
      std::fprintf(stderr,
                   "script_asm: warning: %s; written with --break-saves without a comparison, over %s in %s: "
                   "saves made with it may meet moved code, texts or file names\n",
                   damage.c_str(), which.c_str(), folder.c_str());
      return true;
    }
    // Without the earlier stamp, a new stamp cannot be told apart from it.
    const char* newStamp = earlierStamp ? ", or give this build a new stamp (.stamp or --stamp: the game then asks "
                                          "to delete the old saves)"
                                        : "";
    std::fprintf(stderr,
                 "script_asm: %s.\nscript_asm: %s holds %s, so this build cannot be checked against the saves "
                 "players made with it (a patch that moves what they point at shows them pieces of other lines). "
                 "Restore the damaged file from a copy of that build, name an intact copy with --earlier "
                 "FOLDER%s; --break-saves writes it all the same. Nothing was written.\n",
                 damage.c_str(), folder.c_str(), which.c_str(), newStamp);
    return false;
  }
  const std::string moved = scriptasm::CheckSavePlaces(result, earlier, source);
  if (moved.empty()) return true;
  if (breakSaves) {
    // Each line as the refusal gives it, as a warning.
    const std::string prefix = source + ":";
    for (size_t at = 0; at < moved.size();) {
      const size_t end = moved.find('\n', at);
      const std::string line = moved.substr(at, end - at);
      const size_t colon = line.find(": ", line.rfind(prefix, 0) == 0 ? prefix.size() : 0);
      std::fprintf(stderr, "%s: warning: %s\n", line.substr(0, colon).c_str(), line.substr(colon + 2).c_str());
      at = end + 1;
    }
    std::fprintf(stderr,
                 "script_asm: warning: written with --break-saves over a build with the same stamp in %s: saves "
                 "made with it point at what the lines above say moved (a player's line shown in pieces, a load "
                 "going on at the wrong place)\n",
                 folder.c_str());
    return true;
  }
  std::fputs(moved.c_str(), stderr);
  std::fprintf(stderr,
               "script_asm: %s holds a build with the same stamp, and saves made with it would point at moved code, "
               "texts or file names (a player's line shown in pieces, a load going on at the wrong place). Give this "
               "build a new stamp (.stamp or --stamp: the game then asks to delete the old saves), or keep every "
               "place (see \"Patches\" in the guide); --break-saves writes it all the same. Nothing was written.\n",
               folder.c_str());
  return false;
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
  if (!MayWrite(result, earlier.empty() ? folder : earlier, !earlier.empty(), breakSaves, source)) return 1;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!scriptasm::WriteGameFiles(result.files, folder, &message)) {
    std::fprintf(stderr, "script_asm: %s\n", message.c_str());
    return 1;
  }
  if (!mapPath.empty() && !WriteText(mapPath, scriptasm::FormatLineMap(result.lineMap, source))) {
    std::fprintf(stderr, "script_asm: cannot write %s\n", mapPath.c_str());
    return 1;
  }
  return 0;
}
