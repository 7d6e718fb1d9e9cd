// Drawing for the windows the system layer draws itself: a 32-bit pixel
// canvas (0xAARRGGBB), filled boxes, and text in a system font face; and the
// text of an edit field as typing changes it.
//
// Texts are system bytes (code page 932); typed text comes from SDL as UTF-8.
// One thread at a time (the faces' file list takes a lock of its own).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/font_face.h"

namespace sys::detail {

struct Box {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  bool contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && px < int64_t{x} + w && py < int64_t{y} + h;
  }
};

// Every drawing call takes any box and position, however far outside the
// canvas or however large, and draws only what falls on the canvas.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The pixel at (x, y); 0 outside the canvas.
  uint32_t pixel(int32_t x, int32_t y) const;
  void fill(const Box& box, uint32_t color);
  // A one-pixel frame just inside box.
  void frame(const Box& box, uint32_t color);
  // Draws text (system bytes) from x with its cell's top at y, clipped to
  // clip; a line break ends the text, a tab is blank up to its tab stop
  // (counted from x). The face may be null (nothing drawn). Returns the x
  // after the text.
  int32_t text(FontFace* face, int32_t x, int32_t y, std::string_view text, uint32_t color, const Box& clip);
  // Copies the canvas onto the window's surface and shows it.
  void present(SDL_Window* window) const;

 private:
  void fillSpan(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t color);
  void blend(int32_t x, int32_t y, uint32_t color, int level);
  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> glyph_;
};

// The advance of text (system bytes) in face; 0 without a face. A tab counts
// as tabAdvance gives it from the text's start, as Canvas::text draws it.
int32_t textWidth(FontFace* face, std::string_view text);

// How far a tab at position (pixels from the start of its text) moves the
// pen: to the next tab stop, every eight average character widths of face,
// as a system box expands its tabs. Blank space, never a glyph.
int32_t tabAdvance(FontFace* face, int64_t position);

// Where a line of text as wide as advance starts in box so that its end, and
// the one-pixel caret after it, stay inside: at the box's left while it fits,
// else as far left as the end needs (the line scrolls, its start is cut).
int32_t scrolledStart(const Box& box, int32_t advance);

// The text's lines, split at CR LF or LF.
std::vector<std::string> splitLines(const std::string& text);

// The text of one field: system bytes up to limit, and the caret, which
// always stands between two whole characters (never inside a double-byte
// one, nor between the CR and LF of a line break).
class TextField {
 public:
  TextField(std::string text, size_t limit, bool multiline);
  const std::string& text() const { return text_; }
  // The caret as a byte offset into the text (its size at the end).
  size_t caret() const { return caret_; }
  // Replaces the text, cut at the limit on a whole character; the caret
  // goes to its end.
  void setText(std::string_view text);
  // Inserts typed UTF-8 text at the caret, character by character while
  // each fits, the caret after it; true when anything was added.
  bool type(std::string_view utf8);
  // Inserts a line break (CR LF) at the caret when the field takes them and
  // it fits.
  bool newLine();
  // Removes the character before the caret.
  bool backspace();
  // Removes the character after the caret.
  bool deleteForward();
  // Moves the caret a character to the left or right; true when it moved.
  bool caretLeft();
  bool caretRight();
  // Moves the caret to the start or the end of the text; true when it moved.
  bool caretHome();
  bool caretEnd();
  bool multiline() const { return multiline_; }

 private:
  // Where the character before (after) the caret starts (ends).
  size_t before() const;
  size_t after() const;
  bool insert(std::string_view bytes);

  std::string text_;
  size_t caret_ = 0;
  size_t limit_;
  bool multiline_;
};

// A system face for the windows' text: the one fontconfig finds, else the
// first of the engine's font files that opens; null when there is none.
std::unique_ptr<FontFace> openUiFace(const std::string& family, int32_t weight, int32_t cellHeight);

// Tests: sets the font files openUiFace falls back on, in order of
// preference, and gives the ones it had.
std::vector<std::string> setUiFaceFiles(std::vector<std::string> files);

}  // namespace sys::detail
