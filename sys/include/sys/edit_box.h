// An edit field laid over a window of the game's (the game window): one line
// of text in a system font that takes what the player types (SDL's text
// input with the input method's composition shown at the caret, the
// input method's window placed there), with a caret that Left, Right, Home
// and End move and Backspace and Delete edit at, by whole characters. Texts
// are system bytes (code page 932).
//
// On X11 the field is a child window of the game window's own, so it is seen
// over the game's picture in every window mode and moves with the window.
// Under another video driver (offscreen, Wayland), or without a parent, it
// is a borderless window of its own kept on top, at the same place on the
// screen.
//
// While the field is open the desktop's input method is switched on for it
// in its Japanese input mode where the framework lets a program do so, and
// back to what it was when it closes (see input_method.h); the switch waits
// for the game's windows to have the keyboard.
//
// The box does not take the keyboard focus from the game window: while it is
// open, typed text reaches it whichever window of the game's has the focus,
// and the game still sees the keys.
//
// Created, placed and destroyed on the UI thread; its text is read and set
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sys/display.h"

namespace sys {

class EditBox;
class Window;

struct EditBoxDesc {
  // The window the box stands in; null: the box is a window of its own and
  // rect is in screen coordinates.
  Window* parent = nullptr;
  Rect rect;                // in the parent's client area
  int32_t fontHeight = 16;  // the font's cell height in pixels
  std::string fontFamily;   // UTF-8, as fontconfig is asked
  int32_t weight = 700;
  size_t limit = 260;  // bytes the box holds
  std::string text;    // the initial text
  // After each change the player made, with the new text (UI thread).
  std::function<void(const std::string& text)> onChange;
};

// Null when video is down or the window cannot be made.
EditBox* editBoxCreate(const EditBoxDesc& desc);
// Moves the box to rect (as the desc gives it) and sizes its font anew.
void editBoxPlace(EditBox* box, const Rect& rect, int32_t fontHeight);
std::string editBoxText(EditBox* box);
// Replaces the text (cut at the limit), the caret at its end; the box shows
// it at its next turn on the UI thread. onChange is not called.
void editBoxSetText(EditBox* box, std::string_view text);
// Closes the box; the pointer is not used again.
void editBoxDestroy(EditBox* box);
// The box's SDL window id when it is a window of its own (for tests that
// send it events); 0 for a child window or null.
uint32_t editBoxWindowId(EditBox* box);

}  // namespace sys
