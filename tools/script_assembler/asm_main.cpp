// script_asm: assembles a script in the text form (tools/README.md) into
// "Script.src", "File.dat", "Text.dat", "Mem.dat" and "Point.dat".
//
//   script_asm [--scramble] [--stamp N] -o FOLDER SOURCE
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script_assembler.h"

int main(int argc, char** argv) {
  scriptasm::AssembleOptions options;
  std::string folder;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--scramble") {
      options.scramble = true;
    } else if (argument == "--stamp" && i + 1 < argc) {
      options.buildStamp = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (argument == "-o" && i + 1 < argc) {
      folder = argv[++i];
    } else if (source.empty() && argument[0] != '-') {
      source = argument;
    } else {
      source.clear();
      break;
    }
  }
  if (folder.empty() || source.empty()) {
    std::fprintf(stderr, "usage: script_asm [--scramble] [--stamp N] -o FOLDER SOURCE\n");
    return 2;
  }
  std::ifstream input(source, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "script_asm: cannot read %s\n", source.c_str());
    return 1;
  }
  std::ostringstream text;
  text << input.rdbuf();
  scriptasm::AssembleResult result = scriptasm::Assemble(text.str(), options, source);
  if (!result.ok) {
    std::fputs(result.errors.c_str(), stderr);
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string message;
  if (!scriptasm::WriteGameFiles(result.files, folder, &message)) {
    std::fprintf(stderr, "script_asm: %s\n", message.c_str());
    return 1;
  }
  return 0;
}
