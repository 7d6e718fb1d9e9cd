// Conversion between the system's text bytes and UTF-8. Inside the system all
// text is code page 932 bytes (936 in the other build); UTF-8 appears only
// where text leaves for the operating system (file names, window titles,
// message boxes, font look-up).
//
// iconv's CP932 and CP936 tables follow the Windows tables except for a few
// single bytes that Windows maps to private-use or control characters; those
// are mapped here so that every byte string survives a round trip.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

enum class CodePage : uint16_t { Cp932 = 932, Cp936 = 936 };

// True when lead and trail make one double-byte character of the code page
// by their byte ranges, whether or not the table assigns it a character:
// toUtf8 takes such a pair as one character, so its trail byte (0x5C, "\",
// among them) never stands alone.
bool isDoubleByte(uint8_t lead, uint8_t trail, CodePage codePage = CodePage::Cp932);
// Converts system bytes to UTF-8. An invalid or truncated sequence becomes
// U+FFFD; a lead byte and a trail byte that the table leaves unassigned
// become one U+FFFD together, so a trail byte never stands alone.
std::string toUtf8(std::string_view bytes, CodePage codePage = CodePage::Cp932);
// Converts UTF-8 to system bytes. A character without a mapping becomes "?";
// sets *lossless (when given) to false in that case.
std::string fromUtf8(std::string_view utf8, CodePage codePage = CodePage::Cp932,
                     bool* lossless = nullptr);

// The length (1 to 4) of the well-formed UTF-8 character at the start of
// text; 0 when there is none there (a stray or missing continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF).
size_t utf8CharacterLength(std::string_view text);

// True when bytes are well-formed UTF-8 (every character whole). Names of a
// folder copied from Windows byte for byte are code page 932 bytes, which
// almost never are.
bool isUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to out.
void appendUtf8(std::string& out, char32_t codePoint);

// The code page 932 form of a UTF-8 literal of the program's own texts
// (message-box texts, log lines). The result is interned for the life of the
// process, so it can be passed on as a plain C string.
const char* cp932(const char* utf8Literal);

}  // namespace sys
