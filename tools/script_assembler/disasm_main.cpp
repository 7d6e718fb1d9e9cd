// script_disasm: prints the text form of the compiled script in a folder
// ("Script.src" and its four table files).
//
//   script_disasm FOLDER
#include <cstdio>
#include <string>

#include "script_assembler.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: script_disasm FOLDER\n");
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
