// Canvas drawing and field editing (see text_canvas.h).
#include "text_canvas.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "display_wayland.h"
#include "sys/text_codec.h"

namespace sys::detail {
namespace {

// True for the bytes that open a two-byte code page 932 character. The byte after one is not
// looked at, so any byte may follow.
bool isLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// The length in bytes of the system character that starts at text[at].
size_t characterLength(std::string_view text, size_t at) {
  // A lead byte in the last position counts as one byte, so a cut-off character never reaches past
  // the end. For 0x82 0xA0 'a', at 0 gives 2 and at 2 gives 1.
  return isLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The code points of UTF-8 text (a broken sequence gives U+FFFD).
std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // An invalid lead, or a sequence cut off by the end, becomes one U+FFFD, and decoding goes on
    // at the next byte.
    if (length == 0 || i + length > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // 0x7F >> length keeps the lead's payload bits: 5 of them for length 2, 4 for 3 and 3 for 4.
    // E3 81 82 gives 3, then 3<<6|1 = 193, then 193<<6|2 = 0x3042.
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (s[i + k] & 0x3F);
    out.push_back(code);
    i += length;
  }
  return out;
}

// The length of the first UTF-8 character of text.
size_t utf8Length(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  // An unknown lead counts as one byte here, and the length is cut to the text. The text must not
  // be empty.
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  return std::min(length, text.size());
}

// The text up to its first line break.
std::string_view firstLine(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

Canvas::Canvas(int32_t width, int32_t height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), pixels_(size_t(width_) * size_t(height_), 0) {}

uint32_t Canvas::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

// Fills [left, right) x [top, bottom) where it lies on the canvas. The sides
// are 64-bit, so a box's far side is never an overflowed 32-bit sum.
void Canvas::fillSpan(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t color) {
  // Clips the span to the canvas. With left -5 and right 10 on an 8-wide canvas, it fills columns
  // 0 to 7.
  const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(right, width_), y1 = std::min<int64_t>(bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; ++y) {
    uint32_t* row = &pixels_[size_t(y) * size_t(width_)];
    std::fill(row + x0, row + x1, color);
  }
}

void Canvas::fill(const Box& box, uint32_t color) {
  // The far sides are summed in 64 bits, so x INT32_MAX with w 10 stays far to the right rather
  // than wrapping negative.
  fillSpan(box.x, box.y, int64_t{box.x} + box.w, int64_t{box.y} + box.h, color);
}

void Canvas::frame(const Box& box, uint32_t color) {
  // An empty box draws nothing. In a box one pixel wide or high, the strips are drawn over each
  // other.
  if (box.w <= 0 || box.h <= 0) return;
  const int64_t left = box.x, top = box.y, right = left + box.w, bottom = top + box.h;
  fillSpan(left, top, right, top + 1, color);
  fillSpan(left, bottom - 1, right, bottom, color);
  fillSpan(left, top, left + 1, bottom, color);
  fillSpan(right - 1, top, right, bottom, color);
}

void Canvas::blend(int32_t x, int32_t y, uint32_t color, int level) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || level <= 0) return;
  uint32_t& pixel = pixels_[size_t(y) * width_ + x];
  uint32_t out = 0xFF000000u;
  // Each of blue, green and red moves level/64 of the way from the pixel toward color. Under 0,
  // over 200 and level 32 give 100. Alpha is always set to 0xFF.
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t under = (pixel >> shift) & 0xFF, over = (color >> shift) & 0xFF;
    out |= uint32_t(under + (over - under) * level / 64) << shift;
  }
  pixel = out;
}

int32_t Canvas::text(FontFace* face, int32_t x, int32_t y, std::string_view text, uint32_t color, const Box& clip) {
  if (!face) return x;
  // Glyph origins are measured up from the baseline, which lies ascent pixels below the cell's top
  // y.
  const int64_t baseline = int64_t{y} + face->metrics().ascent;
  // Room for the widest glyph, emboldened, with its rows padded.
  const size_t room = size_t(std::max(face->metrics().maxWidth, 1) + 8) *
                      size_t(face->metrics().ascent + face->metrics().descent + 8) * 2;
  // The buffer only grows, and it is kept between calls.
  if (glyph_.size() < room) glyph_.resize(room);
  // Positions are 64-bit while they are worked out: a start far outside the
  // canvas draws nothing rather than wrapping round onto it.
  int64_t at = x;
  // Only the first line is drawn. Its system bytes go to UTF-8 and then to code points, so a
  // double-byte character is one glyph.
  for (char32_t code : codePoints(toUtf8(firstLine(text)))) {
    if (code == U'\t') {
      at += tabAdvance(face, at - x);
      continue;
    }
    GlyphImage image;
    // The glyph's rows land in glyph_, image.pitch bytes apart. Each byte is the blend level for
    // its pixel.
    if (face->renderGlyph(code, &image, glyph_.data(), glyph_.size())) {
      for (int32_t row = 0; row < image.rows; ++row)
        for (int32_t col = 0; col < image.width; ++col) {
          // With pen 100, originX 1, baseline 40 and originY 12, row 0 and column 0 land at (101,
          // 28).
          const int64_t px = at + image.originX + col, py = baseline - image.originY + row;
          // The bounds are checked in 64 bits before the casts, so a pixel far off the canvas
          // cannot wrap onto it or into the clip box.
          if (px < 0 || py < 0 || px >= width_ || py >= height_ || !clip.contains(int32_t(px), int32_t(py))) continue;
          blend(int32_t(px), int32_t(py), color, glyph_[size_t(row) * image.pitch + col]);
        }
    }
    // The pen moves by the advance whether or not renderGlyph drew anything.
    at += image.advance;
  }
  return int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
}

void Canvas::present(SDL_Window* window) const {
  // The window surface as the game window's is (window_present.cpp).
  prepareWindowSurface();
  const KeepCurrentGlContext keep;
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return;
  // Wraps pixels_ as an ARGB8888 surface, four bytes a pixel, so the pitch is width_ * 4. The blit
  // converts it to the window surface's format.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels_.data()), width_, height_, 32,
                                                           width_ * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!source) return;
  SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(window);
}

int32_t textWidth(FontFace* face, std::string_view text) {
  if (!face) return 0;
  // The scratch buffer is sized as Canvas::text sizes glyph_. Only the advances are used here, so
  // drawing from x returns x plus this width when nothing is clamped.
  std::vector<uint8_t> scratch(size_t(std::max(face->metrics().maxWidth, 1) + 8) *
                               size_t(face->metrics().ascent + face->metrics().descent + 8) * 2);
  int32_t width = 0;
  for (char32_t code : codePoints(toUtf8(firstLine(text)))) {
    if (code == U'\t') {
      width += tabAdvance(face, width);
      continue;
    }
    GlyphImage image;
    face->renderGlyph(code, &image, scratch.data(), scratch.size());
    width += image.advance;
  }
  return width;
}

int32_t tabAdvance(FontFace* face, int64_t position) {
  constexpr int32_t TabColumns = 8;
  if (!face) return 0;
  // With averageWidth 7, the stops fall every 56 pixels.
  const int32_t stop = std::max(face->metrics().averageWidth, 1) * TabColumns;
  // Position 60 gives into 4 and an advance of 52. A position on a stop gives a whole stop, never
  // 0. The double modulo keeps a negative position in range: -4 gives into 52 and an advance of 4.
  const int64_t into = ((position % stop) + stop) % stop;
  return int32_t(stop - into);
}

int32_t scrolledStart(const Box& box, int32_t advance) {
  // The text's end, plus one caret pixel, stays within the box. For box x 10 and w 100, advance 50
  // gives 59, so the minimum picks 10. Advance 150 gives -41, and the caret lands at 109, the
  // box's last column.
  const int64_t start = int64_t{box.x} + box.w - 1 - advance;
  return int32_t(std::clamp<int64_t>(std::min<int64_t>(box.x, start), INT32_MIN, INT32_MAX));
}

std::vector<std::string> splitLines(const std::string& text) {
  // The vector starts with one line, so empty text gives one empty line and a trailing break gives
  // a trailing empty line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF is skipped and its LF splits. A lone CR splits too: "a\r\nb\n" gives "a",
    // "b" and "".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}

TextField::TextField(std::string text, size_t limit, bool multiline) : limit_(limit), multiline_(multiline) {
  setText(text);
}

void TextField::setText(std::string_view text) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = characterLength(text, end);
    // Stops before the first character that would cross the limit, so a double-byte character is
    // never split. With limit 2, 'a' followed by a double-byte character keeps only 'a'.
    if (end + length > limit_) break;
    end += length;
  }
  text_.assign(text.substr(0, end));
  caret_ = text_.size();
}

size_t TextField::before() const {
  // Code page 932 is read from the start: a trail byte may look like a lead.
  size_t last = 0;
  // The caret is on a character boundary, so the walk stops exactly there, with last at the start
  // of the character before it. For 'a' 0x82 0xA0 with the caret at 3, this gives 1.
  for (size_t at = 0; at < caret_; at += characterLength(text_, at)) last = at;
  // A line break goes as one.
  if (last > 0 && text_[last] == '\n' && text_[last - 1] == '\r') --last;
  return last;
}

size_t TextField::after() const {
  if (caret_ >= text_.size()) return caret_;
  // A CR LF after the caret is one character, as in before().
  if (text_.compare(caret_, 2, "\r\n") == 0) return caret_ + 2;
  return caret_ + characterLength(text_, caret_);
}

bool TextField::insert(std::string_view bytes) {
  // All or nothing: the bytes go in only when the whole run fits the limit, so a double-byte
  // character or a CR LF is never half inserted.
  if (text_.size() + bytes.size() > limit_) return false;
  text_.insert(caret_, bytes);
  caret_ += bytes.size();
  return true;
}

bool TextField::type(std::string_view utf8) {
  bool added = false;
  while (!utf8.empty()) {
    // Goes one UTF-8 character at a time. A character fromUtf8 cannot map comes back as '?' and is
    // inserted as such.
    const size_t length = utf8Length(utf8);
    const std::string bytes = fromUtf8(utf8.substr(0, length));
    utf8.remove_prefix(length);
    // Typed line breaks are dropped. Only newLine inserts one, as CR LF, and only in a multiline
    // field.
    if (bytes.empty() || bytes == "\r" || bytes == "\n") continue;
    // The first character that does not fit ends typing, and the ones before it stay.
    if (!insert(bytes)) break;
    added = true;
  }
  return added;
}

bool TextField::newLine() { return multiline_ && insert("\r\n"); }

bool TextField::backspace() {
  if (caret_ == 0) return false;
  // before() spans a whole double-byte character or CR LF, so both of its bytes go together.
  const size_t start = before();
  text_.erase(start, caret_ - start);
  caret_ = start;
  return true;
}

bool TextField::deleteForward() {
  if (caret_ >= text_.size()) return false;
  text_.erase(caret_, after() - caret_);
  return true;
}

bool TextField::caretLeft() {
  if (caret_ == 0) return false;
  caret_ = before();
  return true;
}

bool TextField::caretRight() {
  if (caret_ >= text_.size()) return false;
  caret_ = after();
  return true;
}

bool TextField::caretHome() {
  if (caret_ == 0) return false;
  caret_ = 0;
  return true;
}

bool TextField::caretEnd() {
  if (caret_ == text_.size()) return false;
  caret_ = text_.size();
  return true;
}

namespace {

// The engine's fonts by their files, for a system whose fontconfig offers no
// face: Debian's link to its gothic face for Japanese (the face fontconfig
// itself gives these windows), then the gothic faces that the install
// script's font package brings.
std::mutex g_faceFilesMutex;
std::vector<std::string> g_faceFiles = {  // guarded by g_faceFilesMutex
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
};

}  // namespace

std::unique_ptr<FontFace> openUiFace(const std::string& family, int32_t weight, int32_t cellHeight) {
  FontFaceRequest request;
  request.family = family;
  request.weight = weight;
  request.cellHeight = std::max(cellHeight, 1);
  // The first try names no file. Then each listed file is tried with the same family, weight and
  // height, and the first that opens is used.
  if (std::unique_ptr<FontFace> face = FontFace::open(request)) return face;
  std::vector<std::string> files;
  {
    // The list is copied under the lock, and the files are opened without it, so a slow open does
    // not hold up setUiFaceFiles.
    std::lock_guard lock(g_faceFilesMutex);
    files = g_faceFiles;
  }
  for (const std::string& file : files) {
    request.file = file;
    if (std::unique_ptr<FontFace> face = FontFace::open(request)) return face;
  }
  return nullptr;
}

std::vector<std::string> setUiFaceFiles(std::vector<std::string> files) {
  std::lock_guard lock(g_faceFilesMutex);
  // The swap hands the old list back through files, which is then returned.
  std::swap(g_faceFiles, files);
  return files;
}

}  // namespace sys::detail
