// Entry point of the game program lumaro. It checks its own path, loads the
// engine library from the "dll" folder inside its own folder (a missing
// engine ends the program with exit code 1 and nothing shown), and hands over
// to the shell, which runs the game (app_shell.h).
//
// The command line is the arguments joined by spaces, as the shell's
// switches ("/DIB", "/VS", ...) expect it.
//
// A termination signal (SIGTERM, SIGINT, SIGHUP) ends the program as the
// window's close does, without its question: during start-up the start stops
// (exit code 0), while the game runs the engine shuts down and the game's
// files are written. Signals within a second of it are part of the same
// request; one later than that ends the game at once, with the system files
// of its last completed frame (sys/process.h).
#include <string>

#include "shell/app_shell.h"
#include "sys/process.h"
#include "shell/tev_binding.h"

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP close the game as its window's close does,
  // from the first moment on (sys/process.h).
  sys::catchTerminationSignals();
  std::string programPath = sys::executablePath();
  if (programPath.empty() || !adv::AdvProgramPathCheck(programPath)) return 1;
  std::string programFolder = sys::folderOf(programPath);
  if (!adv::TevBindingOpen(programFolder)) return 1;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return adv::AdvWinMain(commandLine.c_str());
}
