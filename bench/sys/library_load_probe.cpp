// The probe of library_load_bench: a fresh process that loads FFmpeg's five
// libraries once, either as the engine does (the trial load and the steps,
// sys::loadSharedLibraries) or with a plain dlopen of each name, and prints
// how long that took, in nanoseconds, on standard output.
//
// Usage: library_load_probe engine|plain. Exit code 1 when the load fails.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ffmpeg_library_names.h"
#include "sys/library.h"

int main(int argc, char** argv) {
  const bool engine = argc > 1 && std::strcmp(argv[1], "engine") == 0;
  const auto start = std::chrono::steady_clock::now();
  if (engine) {
    std::string why;
    if (sys::loadSharedLibraries({std::begin(bench::FfmpegLibraryNames), std::end(bench::FfmpegLibraryNames)}, &why)
            .empty()) {
      std::fprintf(stderr, "library_load_probe: %s\n", why.c_str());
      return 1;
    }
  } else {
    for (const char* name : bench::FfmpegLibraryNames)
      if (!dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "library_load_probe: %s\n", dlerror());
        return 1;
      }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
  return 0;
}
