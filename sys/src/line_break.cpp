// Japanese line breaking for the system layer's own windows (see
// line_break.h).
//
// The rules are those a Japanese system box follows: the marks that may not
// begin a row are pushed back onto the row before by taking the character
// before them down too (the row before ends a little short), rather than
// hung into the right margin; a box is laid out as wide as its widest row,
// and a hung mark would stand over its margin or its scroll bar.
#include "line_break.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "sys/text_codec.h"
#include "text_canvas.h"

namespace sys::detail {
namespace {

// Sorted, for binary search. Half-width forms are those of code page 932's
// single bytes (U+FF61 to U+FF9F).
constexpr char32_t NoStart[] = {
    U'!', U'%', U')', U',', U'.', U':', U';', U'?', U']', U'}',
    U'\u00B0',  // °
    U'\u00BB',  // »
    U'\u2010',  // ‐
    U'\u2013',  // –
    U'\u2019',  // ’
    U'\u201D',  // ”
    U'\u2025',  // ‥
    U'\u2026',  // …
    U'\u2030',  // ‰
    U'\u2032',  // ′
    U'\u2033',  // ″
    U'\u203C',  // ‼
    U'\u2047', U'\u2048', U'\u2049',  // ⁇ ⁈ ⁉
    U'\u2103',  // ℃
    U'\u3001', U'\u3002', U'\u3003', U'\u3005',  // 、。〃々
    U'\u3009', U'\u300B', U'\u300D', U'\u300F', U'\u3011', U'\u3015', U'\u3017', U'\u3019', U'\u301B',  // 〉》」』】〕〗〙〛
    U'\u301C',                                                                              // 〜
    U'\u301E', U'\u301F',                                                                   // 〞〟
    U'\u303B',                                                                              // 〻
    U'\u3041', U'\u3043', U'\u3045', U'\u3047', U'\u3049',                                  // ぁぃぅぇぉ
    U'\u3063', U'\u3083', U'\u3085', U'\u3087', U'\u308E', U'\u3095', U'\u3096',            // っゃゅょゎゕゖ
    U'\u309B', U'\u309C', U'\u309D', U'\u309E', U'\u30A0',                                  // ゛゜ゝゞ゠
    U'\u30A1', U'\u30A3', U'\u30A5', U'\u30A7', U'\u30A9',                                  // ァィゥェォ
    U'\u30C3', U'\u30E3', U'\u30E5', U'\u30E7', U'\u30EE', U'\u30F5', U'\u30F6',            // ッャュョヮヵヶ
    U'\u30FB', U'\u30FC', U'\u30FD', U'\u30FE',                                             // ・ーヽヾ
    U'\uFF01', U'\uFF05', U'\uFF09', U'\uFF0C', U'\uFF0E', U'\uFF1A', U'\uFF1B', U'\uFF1F',  // ！％），．：；？
    U'\uFF3D', U'\uFF5D', U'\uFF5E', U'\uFF60',                                             // ］｝～｠
    U'\uFF61', U'\uFF63', U'\uFF64', U'\uFF65',                                             // ｡｣､･
    U'\uFF67', U'\uFF68', U'\uFF69', U'\uFF6A', U'\uFF6B', U'\uFF6C', U'\uFF6D', U'\uFF6E', U'\uFF6F',  // ｧｨｩｪｫｬｭｮｯ
    U'\uFF70', U'\uFF9E', U'\uFF9F',                                                        // ｰﾞﾟ
    U'\uFFE0',                                                                              // ￠
};

constexpr char32_t NoEnd[] = {
    U'(', U'[', U'{',
    U'\u00AB',  // «
    U'\u2018',  // ‘
    U'\u201C',  // “
    U'\u3008', U'\u300A', U'\u300C', U'\u300E', U'\u3010', U'\u3014', U'\u3016', U'\u3018', U'\u301A',  // 〈《「『【〔〖〘〚
    U'\u301D',                                                                              // 〝
    U'\uFF08', U'\uFF3B', U'\uFF5B', U'\uFF5F',                                             // （［｛｟
    U'\uFF62',                                                                              // ｢
};

// The prefixed abbreviations: signs written before a number (¥ $ £ # € №),
// half and full width.
constexpr char32_t PrefixSigns[] = {
    U'#', U'$',
    U'\u00A3',  // £
    U'\u00A5',  // ¥
    U'\u20AC',  // €
    U'\u2116',  // №
    U'\uFF03', U'\uFF04',  // ＃＄
    U'\uFFE1', U'\uFFE5',  // ￡￥
};

static_assert(std::is_sorted(std::begin(NoStart), std::end(NoStart)));
static_assert(std::is_sorted(std::begin(NoEnd), std::end(NoEnd)));
static_assert(std::is_sorted(std::begin(PrefixSigns), std::end(PrefixSigns)));

template <size_t N>
bool contains(const char32_t (&sorted)[N], char32_t code) {
  return std::binary_search(std::begin(sorted), std::end(sorted), code);
}

bool isLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// The first code point of UTF-8 text; U+FFFD when there is none.
char32_t firstCodePoint(std::string_view utf8) {
  const size_t length = utf8CharacterLength(utf8);
  if (length == 0) return U'\uFFFD';
  const auto lead = static_cast<unsigned char>(utf8[0]);
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[k]) & 0x3F);
  return code;
}

// One character of a line: where its bytes are, what it is, how wide.
struct Character {
  size_t at = 0;
  size_t length = 0;
  char32_t code = 0;
  int32_t advance = 0;
};

// A space or a tab: white space a row may break after, dropped at a break.
bool isSpace(const Character& c) { return c.code == U' ' || c.code == U'\t'; }

bool isDigit(char32_t code) { return (code >= U'0' && code <= U'9') || (code >= U'\uFF10' && code <= U'\uFF19'); }

// The full-width comma and full stop, which group a number's digits or mark
// its decimals where they stand between digits (１，２３４ ３．５). Their
// ASCII forms join as every ASCII sign does.
bool isNumberSeparator(char32_t code) { return code == U'\uFF0C' || code == U'\uFF0E'; }

// Whether characters[at - 1] and characters[at] belong to one word: an
// English word, a file name or a number with its prefixed sign and its
// group separators (0 < at < size).
bool joinedAt(const std::vector<Character>& characters, size_t at) {
  const char32_t before = characters[at - 1].code, after = characters[at].code;
  if (joinsWord(before) && joinsWord(after)) return true;
  if (isPrefixSign(before) && isDigit(after)) return true;
  if (isNumberSeparator(after)) return isDigit(before) && at + 1 < characters.size() && isDigit(characters[at + 1].code);
  if (isNumberSeparator(before)) return isDigit(after) && at >= 2 && isDigit(characters[at - 2].code);
  return false;
}

// Whether a row may break before characters[at] (0 < at < size). With
// wholeWords false, a word may break too.
bool mayBreakBefore(const std::vector<Character>& characters, size_t at, bool wholeWords) {
  const Character& before = characters[at - 1];
  const Character& after = characters[at];
  if (isSpace(after) || mayNotStartRow(after.code)) return false;
  if (isSpace(before)) return true;
  if (mayNotEndRow(before.code)) return false;
  if (isInseparable(before.code) && isInseparable(after.code)) return false;
  if (isPrefixSign(before.code) && isDigit(after.code)) return false;
  return !(wholeWords && joinedAt(characters, at));
}

// Whether the word that characters[full] is part of, with what would go
// down with it to a row of its own (from the last place before it the rules
// allow, after first, to the marks after it that may not begin a row), is
// wider than width: then no row can hold it whole.
bool fitsNoRow(const std::vector<Character>& characters, size_t first, size_t full, int32_t width) {
  size_t begin = full;
  while (begin > first && !mayBreakBefore(characters, begin, true)) --begin;
  if (begin == first) return false;  // nothing of the row goes down anyway
  size_t end = full + 1;
  while (end < characters.size() && (joinedAt(characters, end) || mayNotStartRow(characters[end].code))) ++end;
  int64_t wide = 0;
  for (size_t k = begin; k < end; ++k) wide += characters[k].advance;
  return wide > width;
}

// Where the row that starts at start ends, when characters[full] is the
// first that does not fit on it and first is the row's first character
// other than a space (first < full): the last place in (first, full] the
// rules allow, else the last place in it where only a word is split, else
// full. A word the row's end falls in goes down whole, unless no row could
// hold it: then it stays where it starts and is split where the row is
// full, so that it takes no more rows than it needs.
size_t rowEnd(const std::vector<Character>& characters, size_t first, size_t full, int32_t width) {
  const bool inWord = joinedAt(characters, full);
  for (const bool wholeWords : {true, false}) {
    if (wholeWords && inWord && fitsNoRow(characters, first, full, width)) continue;
    for (size_t at = full; at > first; --at)
      if (mayBreakBefore(characters, at, wholeWords)) return at;
  }
  return full;
}

// How many of a line's leading blanks, the spaces and tabs before
// characters[first] (no blank, or the line's end), stay on its first row:
// all of them while they leave room for what must follow them there, the
// first run of characters the rules keep together (the first character
// alone when that run fits no row); else as many as leave that room. A line
// of blanks alone keeps as many as fit.
size_t keptBlanks(FontFace* face, const std::vector<Character>& characters, size_t first, int32_t width) {
  const size_t count = characters.size();
  size_t end = first;
  if (first < count) {
    end = first + 1;
    while (end < count && !mayBreakBefore(characters, end, true)) ++end;
    while (end > first + 1 && isSpace(characters[end - 1])) --end;  // blanks after the run hang
  }
  // Where the run ends when it starts at position (a tab in it reaches its
  // tab stop from the row's start).
  const auto reach = [&](int64_t position) {
    for (size_t k = first; k < end; ++k)
      position += characters[k].code == U'\t' ? tabAdvance(face, position) : characters[k].advance;
    return position;
  };
  if (end > first + 1 && reach(0) > width) end = first + 1;
  // The blanks' advances count from the line's start, which is the row's.
  std::vector<int64_t> indent(first + 1, 0);
  for (size_t k = 0; k < first; ++k) indent[k + 1] = indent[k] + characters[k].advance;
  size_t kept = first;
  while (kept > 0 && reach(indent[kept]) > width) --kept;
  return kept;
}

// Appends the rows of one line (system bytes without line breaks).
void wrapLine(FontFace* face, const std::string& line, int32_t width, std::vector<std::string>* rows) {
  std::vector<Character> characters;
  int64_t total = 0;
  for (size_t at = 0; at < line.size();) {
    Character c;
    c.at = at;
    c.length = isLeadByte(static_cast<uint8_t>(line[at])) && at + 1 < line.size() ? 2 : 1;
    const std::string_view bytes = std::string_view(line).substr(at, c.length);
    c.code = firstCodePoint(toUtf8(bytes));
    // A tab's advance depends on where it stands: here from the line's start;
    // on a wrapped row, from that row's start (below).
    c.advance = c.code == U'\t' ? tabAdvance(face, total) : textWidth(face, bytes);
    total += c.advance;
    characters.push_back(c);
    at += c.length;
  }
  if (total <= width) {
    rows->push_back(line);
    return;
  }
  const size_t count = characters.size();
  // Leading blanks too wide for the row give way: those that leave no room
  // for the first characters are dropped, as blanks at a break are, and the
  // line is wrapped without them.
  size_t blanks = 0;
  while (blanks < count && isSpace(characters[blanks])) ++blanks;
  if (blanks > 0) {
    const size_t kept = keptBlanks(face, characters, blanks, width);
    if (kept < blanks) {
      const size_t from = blanks < count ? characters[blanks].at : line.size();
      wrapLine(face, line.substr(0, characters[kept].at) + line.substr(from), width, rows);
      return;
    }
  }
  const auto bytesOf = [&](size_t from, size_t to) {
    const size_t begin = characters[from].at;
    const size_t end = to < count ? characters[to].at : line.size();
    return line.substr(begin, end - begin);
  };
  for (size_t start = 0; start < count;) {
    // The characters that fit from start; spaces count only once a character
    // follows them (at a row's end they hang). The first character other
    // than a space always goes on the row.
    int64_t used = 0, spaces = 0;
    size_t first = count, full = start;
    for (; full < count; ++full) {
      Character& c = characters[full];
      if (c.code == U'\t') c.advance = tabAdvance(face, used + spaces);
      if (isSpace(c)) {
        spaces += c.advance;
        continue;
      }
      if (first < count && used + spaces + c.advance > width) break;
      if (first == count) first = full;
      used += spaces + c.advance;
      spaces = 0;
    }
    if (full == count) {
      rows->push_back(bytesOf(start, count));
      break;
    }
    const size_t end = rowEnd(characters, first, full, width);
    size_t last = end;
    while (last > start && isSpace(characters[last - 1])) --last;
    rows->push_back(bytesOf(start, last));
    // A wrapped row does not begin with the spaces at its break.
    start = end;
    while (start < count && isSpace(characters[start])) ++start;
  }
}

}  // namespace

bool mayNotStartRow(char32_t code) { return contains(NoStart, code); }

bool mayNotEndRow(char32_t code) { return contains(NoEnd, code); }

bool isInseparable(char32_t code) {
  return code == U'\u2014' || code == U'\u2015' || code == U'\u2025' || code == U'\u2026';
}

bool isPrefixSign(char32_t code) { return contains(PrefixSigns, code); }

bool joinsWord(char32_t code) {
  return (code > U' ' && code < 0x7F) || (code >= U'\uFF10' && code <= U'\uFF19') ||
         (code >= U'\uFF21' && code <= U'\uFF3A') || (code >= U'\uFF41' && code <= U'\uFF5A');
}

std::vector<std::string> wrapLines(FontFace* face, const std::string& text, int32_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : splitLines(text)) {
    if (!face) {
      rows.push_back(line);
    } else {
      wrapLine(face, line, width, &rows);
    }
  }
  return rows;
}

}  // namespace sys::detail
