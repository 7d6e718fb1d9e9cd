// An X server of a test's own (Xvfb) on a display number nobody uses, for
// the end-to-end tests that run windows on a real X server and read their
// pixels back, and the reading of a window's pixels and name. Include it
// last: Xlib's macros (None, Bool, Status ...) would break headers that come
// after it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The pixels of a window of the given size (0xFFRRGGBB, rows top-down);
// empty when the server gives none.
inline std::vector<uint32_t> GrabPixels(Display* display, Window window, int width, int height) {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

// A window's name as the window manager shows it (_NET_WM_NAME, UTF-8);
// empty when it has none.
inline std::string WindowName(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data)
    name.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return name;
}

}  // namespace xvfb
