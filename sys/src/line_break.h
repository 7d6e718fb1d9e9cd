// Where the system layer's own windows (message boxes, the text and choice
// dialogs) break a line of text that is wider than their text area: by the
// rules of Japanese typesetting, as a Japanese system box breaks it.
//
// Texts are system bytes (code page 932: full-width and half-width forms
// alike); each character is classed by its Unicode code point. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sys/font_face.h"

namespace sys::detail {

// Characters that may not begin a row: closing brackets and quotes, the
// Japanese stops and commas, the middle dot, the iteration marks, the
// prolonged-sound mark, small kana, the ellipses, and the ASCII closing
// punctuation (their half-width forms among them).
bool mayNotStartRow(char32_t code);
// Characters that may not end a row: opening brackets and quotes.
bool mayNotEndRow(char32_t code);
// Characters that join into one word with their neighbours of the same kind:
// the ASCII letters, digits and signs, and the full-width letters and digits.
bool joinsWord(char32_t code);

// The text's lines (split at CR LF or LF), each broken into rows no wider
// than width in face. A row breaks only where the rules let it:
// - a character that may not begin a row stays on the row before; where it
//   does not fit there, the character before it goes down with it (no mark
//   hangs into the margin, so no row is ever wider than width);
// - a character that may not end a row goes down to the next row;
// - a run of joined characters (an English word, a number, a file name)
//   is not split where it fits on a row of its own; a longer one breaks
//   where the row is full;
// - after an ASCII space; spaces at a break are dropped (they hang).
// A row that has no place the rules allow breaks where it is full (inside a
// too long word the stops and brackets still keep their sides); every row
// takes one character at least. Without a face the lines are not broken.
std::vector<std::string> wrapLines(FontFace* face, const std::string& text, int32_t width);

}  // namespace sys::detail
