// An edit field laid over the game window: a borderless window at a screen
// rectangle that shows one line of text in a system font and takes what the
// player types (SDL's text input, the input method's window placed at the
// field, Backspace). Texts are system bytes (code page 932).
//
// The box does not take the keyboard focus from the game window: while it is
// open, typed text reaches it whichever window has the focus.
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

struct EditBoxDesc {
  Rect rect;               // screen coordinates
  int32_t fontHeight = 16;  // the font's cell height in pixels
  std::string fontFamily;  // UTF-8, as fontconfig is asked
  int32_t weight = 700;
  size_t limit = 260;  // bytes the box holds
  std::string text;    // the initial text
  // After each change the player made, with the new text (UI thread).
  std::function<void(const std::string& text)> onChange;
};

// Null when video is down or the window cannot be made.
EditBox* editBoxCreate(const EditBoxDesc& desc);
// Moves the box to rect and sizes its font anew.
void editBoxPlace(EditBox* box, const Rect& rect, int32_t fontHeight);
std::string editBoxText(EditBox* box);
// Replaces the text (cut at the limit); the box shows it at its next turn
// on the UI thread. onChange is not called.
void editBoxSetText(EditBox* box, std::string_view text);
// Closes the box; the pointer is not used again.
void editBoxDestroy(EditBox* box);
// The box's SDL window id (for tests that send it events); 0 for null.
uint32_t editBoxWindowId(EditBox* box);

}  // namespace sys
