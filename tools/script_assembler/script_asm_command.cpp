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
//
// One run at a time owns a build folder (build_folder.h): the lock of FOLDER,
// and of the folder --earlier names, is held from before the earlier build
// is read to the last rename of the new one; a run that finds a build left
// half written by a run that stopped finishes or undoes it first.
#include "script_asm_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_folder.h"
#include "format/command_table.h"
#include "script_assembler.h"

namespace {

constexpr const char* Usage =
    "usage: script_asm [--scramble] [--stamp N] [--map MAPFILE] [--earlier FOLDER] [--break-saves]\n"
    "                  -o FOLDER SOURCE\n"
    "       script_asm --commands [WORD]\n"
    "Assembles SOURCE into Script.src, File.dat, Text.dat, Mem.dat and Point.dat in FOLDER,\n"
    "with BuildRecord.txt, the record of the build that the next one is checked\n"
    "against (the game never reads it; tevpack leaves it out). One run at a\n"
    "time writes into a folder, another waits for it; a build a run that stopped\n"
    "left half written there is finished or undone first.\n"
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

void Say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// The folders that make FOLDER, from the first one missing: those
// create_directories makes.
std::vector<std::filesystem::path> MissingFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = std::filesystem::absolute(folder, error).lexically_normal();
       !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

// The build folders a run owns while it judges and writes, each locked and
// with what a stopped run left in it dealt with; locked in the order of
// their paths, so that two runs that own the same two never wait for each
// other.
class OwnedFolders {
 public:
  bool Take(std::vector<std::string> folders) {
    auto key = [](const std::string& folder) {
      std::error_code error;
      return std::filesystem::weakly_canonical(folder, error).string();
    };
    std::sort(folders.begin(), folders.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    folders.erase(std::unique(folders.begin(), folders.end(),
                              [&](const std::string& a, const std::string& b) { return key(a) == key(b); }),
                  folders.end());
    for (const std::string& folder : folders) {
      locks_.push_back(std::make_unique<scriptasm::BuildFolderLock>());
      std::string error;
      if (!locks_.back()->Take(folder, Say, &error)) {
        Say("script_asm: " + error);
        return false;
      }
    }
    for (const std::string& folder : folders) {
      const scriptasm::Recovery recovery = scriptasm::RecoverInterruptedBuild(folder);
      if (!recovery.line.empty()) Say(recovery.line);
      if (!recovery.ok) return false;
    }
    return true;
  }
  void Release() { locks_.clear(); }

 private:
  std::vector<std::unique_ptr<scriptasm::BuildFolderLock>> locks_;
};

}  // namespace

namespace scriptasm {

int RunScriptAsm(int argc, char** argv) {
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

  // FOLDER is made now, to hold its lock, and removed again when nothing is
  // written into it.
  const std::vector<std::filesystem::path> made = MissingFolders(folder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "script_asm: cannot write %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  OwnedFolders owned;
  std::vector<std::string> folders = {folder};
  if (how.named && std::filesystem::is_directory(earlier, error)) folders.push_back(earlier);
  bool written = false;
  if (owned.Take(folders)) {
    const scriptasm::Verdict verdict =
        scriptasm::JudgeEarlierBuild(result, scriptasm::ReadFolderBuild(how.folder), how);
    std::fputs(verdict.messages.c_str(), stderr);
    if (verdict.write) {
      const std::string record = scriptasm::FormatBuildRecord(scriptasm::MakeBuildRecord(result, source));
      written = scriptasm::WriteGameFiles(result.files, folder, &message, record);
      if (!written) std::fprintf(stderr, "script_asm: %s\n", message.c_str());
    }
  }
  owned.Release();
  if (!written) {
    for (const std::filesystem::path& path : made) std::filesystem::remove(path, error);
    return 1;
  }
  if (!mapPath.empty() && !WriteText(mapPath, scriptasm::FormatLineMap(result.lineMap, source))) {
    std::fprintf(stderr, "script_asm: cannot write %s\n", mapPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace scriptasm
