// A window inside another window of the game's on the X server (a child of
// its X window), showing a picture: so it stands over the other window's
// picture however that window is stacked among the desktop's windows (full
// screen included), and moves with it. The picture is the child's
// background, so the server repaints it by itself whenever it is uncovered;
// the child takes no input and lets no click or pointer movement through to
// the window below (the keys go to the window that has the keyboard, as
// before).
//
// Made on SDL's own connection to the server, on the UI thread; for another
// video driver (offscreen, Wayland) there is none. libX11 is reached through
// dlopen, as the rest of the system layer does.
#pragma once

#include <SDL.h>

#include <memory>

#include "text_canvas.h"

namespace sys::detail {

class ChildWindow {
 public:
  // A child of parent's X window at box (parent's client coordinates),
  // shown above the parent's other children; null when parent is no X11
  // window or libX11 cannot be reached.
  static std::unique_ptr<ChildWindow> create(SDL_Window* parent, const Box& box);
  // Destroys the child; parentGone: the parent's X window is gone (and the
  // child with it), or SDL's connection closed: nothing is asked of the
  // server.
  void destroy(bool parentGone);
  ~ChildWindow();

  void place(const Box& box);
  // Shows the canvas as the child's picture (the canvas has the child's size).
  void show(const Canvas& canvas);
  unsigned long id() const { return window_; }

  ChildWindow(const ChildWindow&) = delete;
  ChildWindow& operator=(const ChildWindow&) = delete;

 private:
  ChildWindow() = default;
  void* display_ = nullptr;  // SDL's Display*
  void* visual_ = nullptr;   // the parent's Visual*
  int depth_ = 0;
  unsigned long window_ = 0;
  unsigned long pixmap_ = 0;  // the picture, the window's background
  int pixmapWidth_ = 0;
  int pixmapHeight_ = 0;
  void* gc_ = nullptr;  // for drawing into the pixmap
};

}  // namespace sys::detail
