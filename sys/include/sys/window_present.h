// Showing a finished 32-bit picture in a window, from any thread.
//
// The picture is copied once, by the thread that presents it, straight into
// the window's surface (its framebuffer in system memory, which SDL shows
// with no GPU): scaled into the destination rectangle with nearest or linear
// scaling where the sizes differ, the rest of the client area black. SDL
// video belongs to the UI thread, so presentFrame only writes the memory and
// marks the picture pending; the UI thread shows the newest picture whenever
// it pumps window events (inside every peek and wait of its message loop, at
// least every 2 ms while it waits). A picture not shown yet is overwritten
// by a newer one, never queued, so a slow UI thread drops frames rather than
// falling behind; a producer waits at most for the UI thread's showing of
// the picture before it.
//
// The UI thread makes the window's surface (in an idle moment after
// presentPrepare, or for the first picture presented on it) and makes it
// again after the window's size changes. A picture that comes while the window has no surface to write
// into (none made yet, or the window's size just changed) is kept in a block
// of memory of the presenter and written into the surface by the UI thread.
// A window that nobody presents to gets no surface: a window drawn through a
// GL context pays nothing here.
#pragma once

#include <cstdint>
#include <vector>

#include "sys/display.h"

namespace sys {

class Window;

enum class PresentScale {
  Nearest,  // each picture pixel becomes a block of whole pixels
  Linear,   // smooth (bilinear) stretching
};

// What became of a picture handed to a window.
enum class PresentStatus {
  Handed,  // it waits in the window's surface (or its held block) for the UI thread
  // A passing failure: memory ran out for the copy (nothing was handed over),
  // or the UI thread could not show the previous picture (this one was handed
  // over; each failed showing is reported once). A later picture may be shown.
  Retry,
  // The window is gone or the picture is empty: nothing was handed over.
  Refused,
};

// UI thread: pictures are coming to this window. Its surface is made in the
// UI thread's next idle moment (in the engine: as its message loop starts,
// while the game thread runs its first frame), so the first picture is
// written straight into it. The software renderer asks for it as it is made.
void presentPrepare(Window* window);

// Hands a width x height picture (rows pitch pixels apart, 0xAARRGGBB words,
// alpha ignored) to the window, to be drawn into destination (client
// coordinates).
PresentStatus presentFrame(Window* window, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           const Rect& destination, PresentScale scale);

// UI thread: paints the whole client area black at once and forgets the
// picture waiting to be shown.
void presentBlack(Window* window);

// UI thread: shows the waiting picture now; true when there was one. The
// message loop does this by itself.
bool presentPending(Window* window);

// For tests: the UI thread's next count showings of pictures in this window
// fail as if SDL could not show them (each is reported by the next
// presentFrame, as a real failure is).
void presentFailDraws(Window* window, int count);

// UI thread, for tests: reads what the window shows into out (rows width
// pixels apart, 0xAARRGGBB). False when nothing has been shown in this window.
bool presentReadBack(Window* window, std::vector<uint32_t>* out, int32_t* width, int32_t* height);

}  // namespace sys
