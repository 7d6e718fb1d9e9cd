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
// Marks a row never splits when two of them stand together: the dashes (the
// em dash and the horizontal bar, which code page 932 gives for it) and the
// leaders … and ‥.
bool isInseparable(char32_t code);
// Signs written before a number (¥ $ £ # € №, half and full width), which
// stay with the digit after them.
bool isPrefixSign(char32_t code);

// The text's lines (split at CR LF or LF), each broken into rows no wider
// than width in face. A row breaks only where the rules let it:
// - a character that may not begin a row stays on the row before; where it
//   does not fit there, the character before it goes down with it (no mark
//   hangs into the margin, so no row is ever wider than width);
// - a character that may not end a row goes down to the next row;
// - two dashes or leaders together (―― ……) are not parted, nor a prefixed
//   sign and its number (￥1,980);
// - a word (an English word, a file name, a number with its sign and its
//   group separators: 1,980 １，２３４ ３．５) that fits on a row of its own
//   goes down whole; one that no row can hold starts where it stands and
//   breaks where the row is full;
// - after an ASCII space or a tab; white space at a break is dropped (it
//   hangs). A tab stands for the space up to its tab stop, counted from
//   its row's start (tabAdvance).
// A row that has no place the rules allow breaks where it is full (inside a
// too long word the stops and brackets still keep their sides); every row
// takes one character at least. White space at a line's start indents its
// first row only as far as it leaves room there for what must follow it
// (the first characters the rules keep together, or the first character of
// a word no row can hold); the white space beyond that is dropped, as at a
// break. Without a face the lines are not broken.
std::vector<std::string> wrapLines(FontFace* face, const std::string& text, int32_t width);

}  // namespace sys::detail
