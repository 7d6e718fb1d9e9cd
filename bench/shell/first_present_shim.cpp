// A preload library for launch_bench: it stands in front of SDL's present
// calls in a lumaro process or a floor program (SDL_UpdateWindowSurface and
// its Rects form for a window surface, as the software renderer shows its
// pictures; SDL_GL_SwapWindow for the GPU renderer; SDL_RenderPresent for an
// SDL renderer), and at the first present that puts a picture on the window
// (anything but black in the middle row) it writes the monotonic clock, once
// SDL has presented it, to the file named by TEV_BENCH_FIRST_PRESENT and
// ends the process at once. Presents before it (the black paint of a new
// window) pass through to SDL. The programs themselves know nothing of it.
//
// A mark: with TEV_BENCH_MARK naming a file, the first time the program
// renames a file onto that name (in any folder, any letter case; a game's
// script writes an INI file so, the movie floor renames one), the clock is
// noted, and the line written holds both times: "shown marked" (marked 0 when
// no mark came).
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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

// The same for the back buffer of the window's GL context, about to be
// swapped: its middle row read through the default framebuffer.
bool GlShowsPicture(SDL_Window* window) {
  using GetIntegerv = void (*)(unsigned, int*);
  using BindFramebuffer = void (*)(unsigned, unsigned);
  using ReadBuffer = void (*)(unsigned);
  using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
  constexpr unsigned ReadFramebuffer = 0x8CA8, ReadFramebufferBinding = 0x8CAA, Back = 0x0405;
  constexpr unsigned Bgra = 0x80E1, UnsignedByte = 0x1401;
  auto getIntegerv = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
  auto bindFramebuffer = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  auto readBuffer = reinterpret_cast<ReadBuffer>(SDL_GL_GetProcAddress("glReadBuffer"));
  auto readPixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
  if (!getIntegerv || !bindFramebuffer || !readBuffer || !readPixels) return false;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0) return false;
  int previous = 0;
  getIntegerv(ReadFramebufferBinding, &previous);
  bindFramebuffer(ReadFramebuffer, 0);
  readBuffer(Back);
  std::vector<uint32_t> row(static_cast<size_t>(width));
  readPixels(0, height / 2, width, 1, Bgra, UnsignedByte, row.data());
  bindFramebuffer(ReadFramebuffer, static_cast<unsigned>(previous));
  for (uint32_t pixel : row)
    if (pixel & 0xFFFFFFu) return true;
  return false;
}

// The same for a window's surface, about to be shown.
bool SurfaceShowsPicture(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  std::vector<uint32_t> row(static_cast<size_t>(surface->w));
  const auto* middle = static_cast<const uint8_t*>(surface->pixels) + size_t(surface->h / 2) * size_t(surface->pitch);
  if (SDL_ConvertPixels(surface->w, 1, surface->format->format, middle, surface->pitch, SDL_PIXELFORMAT_ARGB8888,
                        row.data(), surface->w * 4) != 0)
    return false;
  for (uint32_t pixel : row)
    if (pixel & 0xFFFFFFu) return true;
  return false;
}

std::atomic<int64_t> g_marked{0};

// Notes the time of the mark when path names the mark's file.
void NoteMark(const char* path) {
  const char* mark = std::getenv("TEV_BENCH_MARK");
  if (!mark || !*mark || !path || g_marked.load() != 0) return;
  const char* slash = std::strrchr(path, '/');
  if (strcasecmp(slash ? slash + 1 : path, mark) != 0) return;
  int64_t none = 0;
  g_marked.compare_exchange_strong(none, Now());
}

// Notes the time of the picture just presented and ends the process.
[[noreturn]] void FirstPictureShown() {
  {
    const int64_t shown = Now();
    if (const char* output = std::getenv("TEV_BENCH_FIRST_PRESENT")) {
      int file = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file >= 0) {
        char text[48];
        int length = std::snprintf(text, sizeof(text), "%lld %lld\n", static_cast<long long>(shown),
                                   static_cast<long long>(g_marked.load()));
        if (write(file, text, size_t(length)) != length) std::perror("first_present_shim");
        close(file);
      }
    }
  }
  _exit(0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using RenameFunction = int (*)(const char*, const char*);
  static auto next = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "rename"));
  const int result = next ? next(from, to) : -1;
  if (result == 0) NoteMark(to);
  return result;
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromFolder, const char* from, int toFolder,
                                                              const char* to) {
  using RenameFunction = int (*)(int, const char*, int, const char*);
  static auto next = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "renameat"));
  const int result = next ? next(fromFolder, from, toFolder, to) : -1;
  if (result == 0) NoteMark(to);
  return result;
}

extern "C" __attribute__((visibility("default"))) void SDL_RenderPresent(SDL_Renderer* renderer) {
  static auto next = reinterpret_cast<PresentFunction>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  const bool picture = ShowsPicture(renderer);
  if (next) next(renderer);
  if (picture) FirstPictureShown();
}

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(SDL_Window* window) {
  using SwapFunction = void (*)(SDL_Window*);
  static auto next = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  const bool picture = GlShowsPicture(window);
  if (next) next(window);
  if (picture) FirstPictureShown();
}

extern "C" __attribute__((visibility("default"))) int SDL_UpdateWindowSurface(SDL_Window* window) {
  using UpdateFunction = int (*)(SDL_Window*);
  static auto next = reinterpret_cast<UpdateFunction>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
  const bool picture = SurfaceShowsPicture(window);
  const int result = next ? next(window) : -1;
  if (picture && result == 0) FirstPictureShown();
  return result;
}

extern "C" __attribute__((visibility("default"))) int SDL_UpdateWindowSurfaceRects(SDL_Window* window,
                                                                                 const SDL_Rect* rects, int count) {
  using UpdateFunction = int (*)(SDL_Window*, const SDL_Rect*, int);
  static auto next = reinterpret_cast<UpdateFunction>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects"));
  const bool picture = SurfaceShowsPicture(window);
  const int result = next ? next(window, rects, count) : -1;
  if (picture && result == 0) FirstPictureShown();
  return result;
}
