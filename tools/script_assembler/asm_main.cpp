// script_asm: assembles a script in the text form (tools/README.md) into
// "Script.src", "File.dat", "Text.dat", "Mem.dat" and "Point.dat"; the
// command itself is script_asm_command.cpp.
#include "script_asm_command.h"

int main(int argc, char** argv) { return scriptasm::RunScriptAsm(argc, argv); }
