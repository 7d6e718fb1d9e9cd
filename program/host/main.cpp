// Entry point of the game program lumaro. Before anything else it finds its
// own folder and loads the engine library from the "dll" folder inside it; a
// missing engine ends the program with exit code 1 and nothing shown.
#include <string>

#include "sys/process.h"
#include "tev_binding.h"

int main(int /*argc*/, char** /*argv*/) {
  std::string programFolder = sys::folderOf(sys::executablePath());
  if (programFolder.empty() || !adv::TevBindingOpen(programFolder)) return 1;
  return 0;
}
