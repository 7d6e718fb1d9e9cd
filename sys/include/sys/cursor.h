// The mouse cursor through SDL: cursor objects (a system cursor by its
// resource id, or a colour cursor made from pixels), the cursor a window
// shows, and a display count over SDL's show switch.
//
// A Cursor is our record; the SDL cursor behind it is made on the UI thread
// the first time the cursor is applied, so any thread may create one. Any
// thread may destroy one too: on the UI thread it goes at once, from another
// thread its SDL cursor is freed by the UI thread's next event pump. A cursor
// SDL shows is never freed while SDL still shows it: the default arrow takes
// its place first.
//
// Without a window system that draws cursors (the offscreen driver) the
// records and the count behave the same; SDL simply has no cursor to show.
#pragma once

#include <cstdint>

namespace sys {

class Cursor;

// The system cursors by resource id.
inline constexpr int32_t CursorIdArrow = 32512;
inline constexpr int32_t CursorIdIBeam = 32513;
inline constexpr int32_t CursorIdWait = 32514;
inline constexpr int32_t CursorIdCross = 32515;
inline constexpr int32_t CursorIdUpArrow = 32516;
inline constexpr int32_t CursorIdSizeNwse = 32642;
inline constexpr int32_t CursorIdSizeNesw = 32643;
inline constexpr int32_t CursorIdSizeWe = 32644;
inline constexpr int32_t CursorIdSizeNs = 32645;
inline constexpr int32_t CursorIdSizeAll = 32646;
inline constexpr int32_t CursorIdNo = 32648;
inline constexpr int32_t CursorIdHand = 32649;
inline constexpr int32_t CursorIdAppStarting = 32650;

// The system cursor with that resource id; null for an id that names none.
Cursor* cursorCreateSystem(int32_t resourceId);
// A colour cursor of width x height 0xAARRGGBB pixels, rows top-down, with
// its hot spot; null for a size that is not positive or out of memory.
Cursor* cursorCreateColor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotX, int32_t hotY);
// Any thread; null does nothing.
void cursorDestroy(Cursor* cursor);
// The system cursor's resource id, or 0 for a colour cursor or null.
int32_t cursorSystemId(const Cursor* cursor);

// UI thread: the cursor SDL shows becomes this one (null: the default arrow).
void cursorApply(Cursor* cursor);
// The cursor last applied (null: the default arrow).
Cursor* cursorApplied();

// The display count: the cursor is shown while it is 0 or more. Raises
// (show) or lowers it by one and returns the new count; SDL's switch follows
// when called on the UI thread. Starts at 0.
int32_t cursorShowCount(bool show);
int32_t cursorDisplayCount();

}  // namespace sys
