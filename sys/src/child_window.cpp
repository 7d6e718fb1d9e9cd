// The child window on the X server (see child_window.h).
//
// Its picture is a pixmap of the parent's depth set as its background: the
// canvas's pixels are packed into the parent's visual (its colour masks;
// bits beyond them, a depth-32 visual's alpha, all set, so the picture is
// opaque) and put into the pixmap, and the window cleared to it. SDL's
// connection is written to by the UI thread alone; its errors reach the
// system layer's handler, which logs them and goes on.
#include "child_window.h"

#include <dlfcn.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "display_connection.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sys::detail {
namespace {

// The parts of libX11 used here; set once (g_once), then only read.
struct Xlib {
  ::Window (*createWindow)(Display*, ::Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*,
                           unsigned long, XSetWindowAttributes*) = nullptr;
  int (*destroyWindow)(Display*, ::Window) = nullptr;
  int (*mapRaised)(Display*, ::Window) = nullptr;
  int (*moveResizeWindow)(Display*, ::Window, int, int, unsigned, unsigned) = nullptr;
  Status (*getWindowAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
  Pixmap (*createPixmap)(Display*, Drawable, unsigned, unsigned, unsigned) = nullptr;
  int (*freePixmap)(Display*, Pixmap) = nullptr;
  GC (*createGc)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
  int (*freeGc)(Display*, GC) = nullptr;
  XImage* (*createImage)(Display*, Visual*, unsigned, int, int, char*, unsigned, unsigned, int, int) = nullptr;
  int (*putImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned) = nullptr;
  int (*setWindowBackgroundPixmap)(Display*, ::Window, Pixmap) = nullptr;
  int (*clearWindow)(Display*, ::Window) = nullptr;
  int (*flush)(Display*) = nullptr;
};
Xlib g_xlib;
std::once_flag g_once;

bool loadXlib() {
  std::call_once(g_once, [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    const auto find = [library](auto* slot, const char* name) {
      *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(dlsym(library, name));
      return *slot != nullptr;
    };
    Xlib found;
    if (find(&found.createWindow, "XCreateWindow") && find(&found.destroyWindow, "XDestroyWindow") &&
        find(&found.mapRaised, "XMapRaised") && find(&found.moveResizeWindow, "XMoveResizeWindow") &&
        find(&found.getWindowAttributes, "XGetWindowAttributes") && find(&found.createPixmap, "XCreatePixmap") &&
        find(&found.freePixmap, "XFreePixmap") && find(&found.createGc, "XCreateGC") &&
        find(&found.freeGc, "XFreeGC") && find(&found.createImage, "XCreateImage") &&
        find(&found.putImage, "XPutImage") && find(&found.setWindowBackgroundPixmap, "XSetWindowBackgroundPixmap") &&
        find(&found.clearWindow, "XClearWindow") && find(&found.flush, "XFlush"))
      g_xlib = found;
  });
  return g_xlib.createWindow != nullptr;
}

unsigned extent(int32_t size) { return static_cast<unsigned>(size > 0 ? size : 1); }

// One 8-bit channel placed into a visual's colour mask.
unsigned long packChannel(uint32_t value, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

}  // namespace

std::unique_ptr<ChildWindow> ChildWindow::create(SDL_Window* parent, const Box& box) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!parent || !driver || std::strcmp(driver, "x11") != 0 || !loadXlib()) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return nullptr;
  Display* display = info.info.x11.display;
  XWindowAttributes parentAttributes{};
  if (!g_xlib.getWindowAttributes(display, info.info.x11.window, &parentAttributes)) return nullptr;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xFFFFFFFFul;
  attributes.border_pixel = 0;
  attributes.colormap = parentAttributes.colormap;
  // A click on the field is the field's: it does not go on to the game.
  attributes.do_not_propagate_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
  std::unique_ptr<ChildWindow> child(new ChildWindow());
  child->display_ = display;
  child->visual_ = parentAttributes.visual;
  child->depth_ = parentAttributes.depth;
  child->window_ = g_xlib.createWindow(display, info.info.x11.window, box.x, box.y, extent(box.w), extent(box.h), 0,
                                       parentAttributes.depth, InputOutput, parentAttributes.visual,
                                       CWBackPixel | CWBorderPixel | CWColormap | CWDontPropagate, &attributes);
  if (!child->window_) return nullptr;
  // Destroyed with the game's window by another program, the child is the
  // game window's loss (its errors end the game as that window's do).
  watchChildWindow(display, child->window_);
  g_xlib.mapRaised(display, child->window_);
  g_xlib.flush(display);
  return child;
}

void ChildWindow::destroy(bool parentGone) {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  forgetChildWindow(display, window_);
  if (!parentGone) {
    g_xlib.destroyWindow(display, window_);
    if (pixmap_) g_xlib.freePixmap(display, pixmap_);
    if (gc_) g_xlib.freeGc(display, static_cast<GC>(gc_));
    g_xlib.flush(display);
  }
  display_ = nullptr;
}

ChildWindow::~ChildWindow() { destroy(false); }

void ChildWindow::place(const Box& box) {
  if (!display_) return;
  g_xlib.moveResizeWindow(static_cast<Display*>(display_), window_, box.x, box.y, extent(box.w), extent(box.h));
}

void ChildWindow::show(const Canvas& canvas) {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  auto* visual = static_cast<Visual*>(visual_);
  const int width = canvas.width(), height = canvas.height();
  if (!pixmap_ || width != pixmapWidth_ || height != pixmapHeight_) {
    if (pixmap_) g_xlib.freePixmap(display, pixmap_);
    pixmap_ = g_xlib.createPixmap(display, window_, extent(width), extent(height), static_cast<unsigned>(depth_));
    pixmapWidth_ = width;
    pixmapHeight_ = height;
    if (!gc_) gc_ = g_xlib.createGc(display, pixmap_, 0, nullptr);
  }
  XImage* image = g_xlib.createImage(display, visual, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                     extent(width), extent(height), 32, 0);
  if (!image) return;
  image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
  if (!image->data) {
    XDestroyImage(image);
    return;
  }
  const unsigned long all = depth_ >= 32 ? ~0ul & 0xFFFFFFFFul : (1ul << depth_) - 1;
  const unsigned long opaque = all & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = canvas.pixel(x, y);
      const unsigned long pixel = opaque | packChannel(argb >> 16 & 0xFF, visual->red_mask) |
                                  packChannel(argb >> 8 & 0xFF, visual->green_mask) |
                                  packChannel(argb & 0xFF, visual->blue_mask);
      if (direct) row[x] = static_cast<uint32_t>(pixel);
      else XPutPixel(image, x, y, pixel);
    }
  }
  g_xlib.putImage(display, pixmap_, static_cast<GC>(gc_), image, 0, 0, 0, 0, extent(width), extent(height));
  XDestroyImage(image);  // frees the pixels too
  g_xlib.setWindowBackgroundPixmap(display, window_, pixmap_);
  g_xlib.clearWindow(display, window_);
  g_xlib.flush(display);
}

}  // namespace sys::detail
