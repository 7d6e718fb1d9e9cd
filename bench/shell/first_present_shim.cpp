// A preload library for launch_bench: it stands in front of SDL's
// SDL_RenderPresent in a lumaro process, and at the first present that puts
// a picture on the window (anything but black in the middle row) it writes
// the monotonic clock, once SDL has presented it, to the file named by TEV_BENCH_FIRST_PRESENT and ends
// the process at once. Presents before it (the black paint of a new window)
// pass through to SDL. lumaro itself knows nothing of it.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using PresentFunction = void (*)(SDL_Renderer*);

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// True when the middle row of what the renderer is about to show holds
// anything but black.
bool ShowsPicture(SDL_Renderer* renderer) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0) return false;
  std::vector<uint32_t> row(static_cast<size_t>(width));
  const SDL_Rect middle{0, height / 2, width, 1};
  if (SDL_RenderReadPixels(renderer, &middle, SDL_PIXELFORMAT_ARGB8888, row.data(), width * 4) != 0) return false;
  for (uint32_t pixel : row)
    if (pixel & 0xFFFFFFu) return true;
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SDL_RenderPresent(SDL_Renderer* renderer) {
  static auto next = reinterpret_cast<PresentFunction>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  const bool picture = ShowsPicture(renderer);
  if (next) next(renderer);
  if (picture) {
    const int64_t shown = Now();
    if (const char* output = std::getenv("TEV_BENCH_FIRST_PRESENT")) {
      int file = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file >= 0) {
        char text[32];
        int length = std::snprintf(text, sizeof(text), "%lld\n", static_cast<long long>(shown));
        if (write(file, text, size_t(length)) != length) std::perror("first_present_shim");
        close(file);
      }
    }
    _exit(0);
  }
}
