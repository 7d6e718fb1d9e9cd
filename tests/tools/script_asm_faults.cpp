// script_asm with faults for the tests: the command itself, with a hook on
// the steps of writing a build. SCRIPT_ASM_FAULT names what happens at one
// step, the step as the hook gets it ("rename Text.dat.writing", "write
// BuildRecord.new"):
//   "stop at STEP"  the run is killed there, as a kill or a power cut stops it;
//   "full at STEP"  the write meets a full disk;
//   "hold at STEP"  the run makes the file SCRIPT_ASM_HELD names and waits
//                   there until that file is gone (a test's way to have a
//                   second run meet it in the middle of its build).
// The shipped script_asm installs no hook.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "build_folder.h"
#include "script_asm_command.h"

namespace {

std::string fault;

scriptasm::StepFault Fault(const std::string& step) {
  if (fault == "stop at " + step) kill(getpid(), SIGKILL);
  if (fault == "full at " + step) return scriptasm::StepFault::DiskFull;
  const char* held = std::getenv("SCRIPT_ASM_HELD");
  if (fault == "hold at " + step && held) {
    std::ofstream(held).put('\n');
    // Bounded: a test that never lets go ends the run in five minutes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::filesystem::exists(held) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return scriptasm::StepFault::None;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* named = std::getenv("SCRIPT_ASM_FAULT")) fault = named;
  scriptasm::SetBuildStepHook(Fault);
  return scriptasm::RunScriptAsm(argc, argv);
}
