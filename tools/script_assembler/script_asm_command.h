// The script_asm command (script_asm_command.cpp), apart from its main so
// that a test program can run it with a hook of its own installed
// (SetBuildStepHook).
#pragma once

namespace scriptasm {

// Runs script_asm on its command line: its exit code.
int RunScriptAsm(int argc, char** argv);

}  // namespace scriptasm
