// The class of the game's windows (see sys/window_class.h): the registered
// name and icon, and how each new window gets them.
//
// SDL 2 names a window's class on X11 only from the environment, once, as
// its video starts (SDL_VIDEO_X11_WMCLASS, else the program's file name);
// the game's video starts before its product name is known, and a process
// cannot change its environment safely once threads run. So the name is
// set on each window as it is made, hidden, through Xlib's XSetClassHint:
// a window manager reads WM_CLASS when the window is mapped. libX11 is
// reached through dlopen, as the display connection reaches it, so that a
// system layer without X needs nothing more. The icon goes through SDL
// (SDL_SetWindowIcon: _NET_WM_ICON on X11).
//
// Threads: the registered class is guarded by g_mutex; the icon's pixels
// are shared read-only with the windows being made.
#include "sys/window_class.h"

#include <dlfcn.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sys/debug_output.h"
#include "sys/file.h"
#include "sys/text_codec.h"
#include "window_class_internal.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sys {
namespace {

// A picture as 32-bit words 0xAARRGGBB (B, G, R, A in memory).
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct RegisteredClass {
  std::string name;      // UTF-8; empty: SDL's own
  std::string iconFile;  // the file the icon was read from, or tried
  std::shared_ptr<const Icon> icon;
};
std::mutex g_mutex;
RegisteredClass g_class;  // guarded by g_mutex

void LogNoIcon(std::string_view iconFile, const std::string& why) {
  debugOutput(std::string(iconFile) + ": " + why + "; the game's windows have no icon\n");
}

// The icon in iconFile, or null (logged).
std::shared_ptr<const Icon> ReadIcon(std::string_view iconFile) {
  const WholeFile file = readWholeFile(iconFile, MaxIconFileSize);
  switch (file.status) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::Missing:
      LogNoIcon(iconFile, "there is no icon file");
      return nullptr;
    case ReadStatus::TooLarge:
      LogNoIcon(iconFile, "the icon file is larger than " + std::to_string(MaxIconFileSize >> 20) + " MiB");
      return nullptr;
    case ReadStatus::Failed:
      LogNoIcon(iconFile, "the icon file cannot be read");
      return nullptr;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.bytes.data(), file.bytes.size())) {
    LogNoIcon(iconFile, std::string("the icon file holds no PNG picture that can be read (") + image.message + ")");
    png_image_free(&image);
    return nullptr;
  }
  if (image.width > MaxIconSide || image.height > MaxIconSide) {
    LogNoIcon(iconFile, "the icon is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                            ", larger than " + std::to_string(MaxIconSide) + " x " + std::to_string(MaxIconSide));
    png_image_free(&image);
    return nullptr;
  }
  auto icon = std::make_shared<Icon>();
  icon->width = static_cast<int>(image.width);
  icon->height = static_cast<int>(image.height);
  icon->pixels.resize(size_t{image.width} * image.height);
  // Without alpha in the file, libpng fills 255.
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, icon->pixels.data(), static_cast<int32_t>(image.width * 4), nullptr)) {
    LogNoIcon(iconFile, std::string("the icon file holds no PNG picture that can be read (") + image.message + ")");
    png_image_free(&image);
    return nullptr;
  }
  return icon;
}

using SetClassHint = int (*)(Display*, ::Window, XClassHint*);

SetClassHint FindSetClassHint() {
  static const SetClassHint found = [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<SetClassHint>(dlsym(library, "XSetClassHint")) : nullptr;
  }();
  return found;
}

// WM_CLASS of an X11 window: the name as its instance and its class.
void SetX11Class(SDL_Window* window, std::string name) {
  // Another driver's window is left alone (and SDL's error text with it).
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const SetClassHint setClassHint = FindSetClassHint();
  if (!setClassHint) return;
  XClassHint hint{name.data(), name.data()};
  setClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

}  // namespace

bool windowClassRegister(std::string_view name, std::string_view iconFile) {
  std::string utf8 = toUtf8(name);
  {
    std::lock_guard lock(g_mutex);
    g_class.name = std::move(utf8);
    if (iconFile == g_class.iconFile) return iconFile.empty() || g_class.icon;
  }
  // Read outside the lock: a window made meanwhile gets the icon registered
  // before.
  std::shared_ptr<const Icon> icon = iconFile.empty() ? nullptr : ReadIcon(iconFile);
  const bool taken = iconFile.empty() || icon;
  std::lock_guard lock(g_mutex);
  g_class.iconFile = std::string(iconFile);
  g_class.icon = std::move(icon);
  return taken;
}

namespace detail {

void applyWindowClass(SDL_Window* window) {
  std::string name;
  std::shared_ptr<const Icon> icon;
  {
    std::lock_guard lock(g_mutex);
    name = g_class.name;
    icon = g_class.icon;
  }
  if (icon) {
    // SDL copies the pixels.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon->pixels.data()), icon->width, icon->height, 32,
                                           icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
  }
  if (!name.empty()) SetX11Class(window, std::move(name));
}

}  // namespace detail
}  // namespace sys
