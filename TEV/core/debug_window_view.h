// The debug windows on screen: the UI thread draws each model of
// debug_window.h (the status window, every output window, the open debug
// tool's dialog) into an SDL window of its own, with the engine's system-face
// glyphs, and turns clicks and typing in them into the models' own calls
// (menu commands, showing and hiding, watch-row edits, camera resets).
//
// Only the UI thread touches these windows. Other threads change the models
// under their lock and ask for a redraw with DebugViewRequestRedraw, which
// posts one message to the status window until the UI thread has looked at
// the models again; a window whose models did not change is not drawn again.
#pragma once

#include <cstdint>

namespace sys {
class Window;
struct Rect;
}  // namespace sys

namespace tev {

// Sizes of the drawn windows, in pixels.
inline constexpr int32_t DebugViewGlyphCell = 12;    // the glyphs' cell height (9 pt)
inline constexpr int32_t DebugViewRowHeight = 16;    // one list row, grid line included
inline constexpr int32_t DebugViewMenuHeight = 20;   // the status window's menu bar
inline constexpr int32_t DebugViewHeaderHeight = 18;  // the column titles of an output window

// Keys of DebugViewWindow beside the output windows' own.
inline constexpr int32_t DebugViewStatusKey = -1;  // the status window
inline constexpr int32_t DebugViewToolKey = -2;    // the open debug tool's dialog

// Any thread: a model changed; the UI thread looks at the models again soon.
void DebugViewRequestRedraw();
// UI thread: makes, shows, hides and removes the SDL windows to match the
// models and draws those whose model changed (not the window whose redraw
// TevBeginUpdate paused). Nothing outside debug mode or off the UI thread.
void DebugViewSync();
// UI thread: removes every SDL window of the view (shut-down, before the
// models go).
void DebugViewClose();

// The SDL window drawn for a key (an output window's key, or one of the two
// above); null when there is none.
sys::Window* DebugViewWindow(int32_t key);
// How many times the window of a key has been drawn (0 for none).
uint32_t DebugViewDrawCount(int32_t key);
// The status window's menu-bar item of a command (an output window's key,
// DebugViewMenuPopup for the popup "ウインドウ" itself, or
// DebugMenuShowAll/HideAll/End while that popup is open), in client
// coordinates. False when it is not on screen.
inline constexpr int32_t DebugViewMenuPopup = -0x7FFFFFFF - 1;
bool DebugViewMenuItemRect(int32_t id, sys::Rect* rect);
// The camera dialog's reset button of an index ("from", "at", "wup", "ALL"
// リセット), in client coordinates. False while that dialog is not open.
bool DebugViewCameraButtonRect(int32_t index, sys::Rect* rect);

}  // namespace tev
