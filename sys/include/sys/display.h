// Display (monitor) queries through SDL. They need the SDL video subsystem,
// which the engine brings up on the UI thread; before that they report no
// displays.
#pragma once
#include <cstdint>

namespace sys {

struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Number of displays, 0 when video is not initialised.
int displayCount();
// The full rectangle of display index as it is now; false when there is no
// such display.
bool displayBounds(int index, Rect* bounds);
// The part of it the window manager leaves to windows (without panels and
// docks); the full rectangle when it says nothing.
bool displayUsableBounds(int index, Rect* bounds);
// Index of the display nearest to the point (the one containing it, else the
// one whose rectangle is closest); -1 when there are no displays.
int displayNearestPoint(int32_t x, int32_t y);
// A display mode: size in pixels and bits per pixel.
struct DisplayMode {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
};

// Number of full-screen modes the display offers (0 when none or video is down).
int displayModeCount(int display);
// Mode number index of the display (0 upward); false when there is none.
bool displayModeGet(int display, int index, DisplayMode* mode);
// The display's desktop mode; false when there is no such display.
bool displayDesktopMode(int display, DisplayMode* mode);

// The desktop: the rectangle of the primary display; false (and an empty
// rectangle) when there is none.
bool desktopBounds(Rect* bounds);
// The virtual screen: the smallest rectangle holding every display; false
// (and an empty rectangle) when there is none.
bool virtualScreenBounds(Rect* bounds);

// The system metric of a Windows metric index, from the displays and the
// mouse: screen width and height (0, 1), mouse present (19), buttons swapped
// (23), mouse button count (43), the virtual screen (76-79) and the monitor
// count (80); 0 for every other index.
int32_t systemMetrics(int32_t index);

}  // namespace sys
