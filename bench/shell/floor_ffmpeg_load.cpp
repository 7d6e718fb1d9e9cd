// The FFmpeg load floor of launch_bench: the least a program does to have
// FFmpeg's five libraries in, loaded by their versioned names with one plain
// dlopen each (the dynamic loader's own search, no check of any file), as the
// engine loads them. From its exec to the moment the last of them is in, it
// runs without the first-present shim (which would bring SDL in with it): it
// writes the monotonic clock to the file TEV_BENCH_FIRST_PRESENT names, in
// the shim's form ("shown marked"), and ends at once.
//
// Exit code 1 when a library cannot be loaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ffmpeg_library_names.h"

int main() {
  for (const char* name : bench::FfmpegLibraryNames) {
    if (!dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
      std::fprintf(stderr, "launch_floor_ffmpeg_load: %s\n", dlerror());
      return 1;
    }
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* output = std::getenv("TEV_BENCH_FIRST_PRESENT")) {
    const int file = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return 1;
    char text[48];
    const int length =
        std::snprintf(text, sizeof(text), "%lld 0\n", static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
    const bool written = write(file, text, size_t(length)) == length;
    close(file);
    if (!written) return 1;
  }
  _exit(0);
}
