// An X server of a test's own (Xvfb) on a display number nobody uses, for
// the end-to-end tests that run windows on a real X server and read their
// pixels back. Include it last: Xlib's macros (None, Bool, Status ...)
// would break headers that come after it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

#include <X11/Xlib.h>

namespace xvfb {

struct Server {
  pid_t pid = -1;             // the server's process; -1: none
  std::string name;           // the display, ":N"
  Display* display = nullptr; // the test's connection; null: none
};

// Starts Xvfb with a screen of the given geometry ("WxHxDepth") and options,
// on the first free display number from firstNumber on (skipping a few
// apart per attempt), its output in logFolder. The server and the open
// connection to it, or a Server with no display when none came up.
inline Server Start(const std::filesystem::path& logFolder, const std::string& screen,
                    const std::vector<std::string>& options, int firstNumber) {
  namespace fs = std::filesystem;
  Server server;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = firstNumber + (getpid() + attempt * 37) % 700;
    if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
        fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      continue;
    server.name = ":" + std::to_string(number);
    testing_support::ProgramRun run;
    run.program = "/usr/bin/Xvfb";
    run.arguments = {server.name, "-screen", "0", screen, "-nolisten", "tcp"};
    run.arguments.insert(run.arguments.end(), options.begin(), options.end());
    server.pid = testing_support::StartProgram(run, logFolder / ("xvfb" + std::to_string(number) + ".log"));
    if (server.pid <= 0) continue;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !server.display && std::chrono::steady_clock::now() < until;) {
      server.display = XOpenDisplay(server.name.c_str());
      if (!server.display) {
        if (waitpid(server.pid, nullptr, WNOHANG) == server.pid) break;  // the number was taken after all
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (server.display) return server;
    kill(server.pid, SIGTERM);
    testing_support::WaitProgram(server.pid, std::chrono::seconds(10));
    server.pid = -1;
  }
  return server;
}

}  // namespace xvfb
