// Code page 932/936 <-> UTF-8 through iconv. iconv rejects a few single bytes
// that the Windows tables map (to U+0080 or private-use characters); they are
// mapped here in both directions so that no byte string is lost.
#include "sys/text_codec.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace sys {
namespace {

// A single byte that the table maps but iconv rejects, and the code point it stands for here.
struct SingleByteMapping {
  uint8_t byte;
  char32_t codePoint;
};

// Each byte and each code point occurs once per table, so a lookup in either direction finds at
// most one entry, and the two directions invert each other.
constexpr SingleByteMapping Cp932Singles[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
constexpr SingleByteMapping Cp936Singles[] = {{0xFF, 0xF8F5}};

template <size_t N>
const SingleByteMapping* findByte(const SingleByteMapping (&table)[N], uint8_t byte) {
  for (const auto& entry : table)
    if (entry.byte == byte) return &entry;
  return nullptr;
}

const SingleByteMapping* singleForByte(CodePage codePage, uint8_t byte) {
  // Every code page other than Cp932 uses the 936 table.
  return codePage == CodePage::Cp932 ? findByte(Cp932Singles, byte) : findByte(Cp936Singles, byte);
}

const SingleByteMapping* singleForCodePoint(CodePage codePage, char32_t codePoint) {
  auto search = [codePoint](const auto& table) -> const SingleByteMapping* {
    for (const auto& entry : table)
      if (entry.codePoint == codePoint) return &entry;
    return nullptr;
  };
  return codePage == CodePage::Cp932 ? search(Cp932Singles) : search(Cp936Singles);
}

// Decodes one UTF-8 character at text[0]; returns its length (0 when invalid).
size_t decodeUtf8(std::string_view text, char32_t* codePoint) {
  // The length comes from utf8CharacterLength, so overlong forms, surrogates and cut-off sequences
  // give 0 and leave codePoint untouched.
  const size_t length = utf8CharacterLength(text);
  if (length == 0) return 0;
  const auto lead = static_cast<uint8_t>(text[0]);
  // E3 81 82 gives 3, then 193, then 0x3042.
  char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
  *codePoint = value;
  return length;
}

// One iconv descriptor per direction, code page and thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as possible; returns errno of the stop (0 when done).
  int convert(std::string_view& input, std::string& out) {
    // Resets the shift state, so nothing from an earlier conversion that stopped carries over.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    int error = 0;
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof(buffer);
      size_t result = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
      // What iconv wrote is appended even when it then stops on an error.
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (result == static_cast<size_t>(-1)) {
        // E2BIG only means the buffer is full; it has already been appended, so the loop goes on.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL stops the loop with in on the byte that could not be converted.
        error = errno;
        break;
      }
    }
    if (error == 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof(buffer);
      iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }
    // input keeps what was not converted, so the caller can handle its front byte and call again.
    input = std::string_view(in, inLeft);
    return error;
  }

 private:
  iconv_t handle_;
};

Converter& converter(CodePage codePage, bool toUtf8Direction) {
  // Each thread opens its own four descriptors on its first call, and they close when it exits.
  thread_local Converter toUtf8932("UTF-8", "CP932");
  thread_local Converter toUtf8936("UTF-8", "CP936");
  thread_local Converter from932("CP932", "UTF-8");
  thread_local Converter from936("CP936", "UTF-8");
  if (toUtf8Direction) return codePage == CodePage::Cp932 ? toUtf8932 : toUtf8936;
  return codePage == CodePage::Cp932 ? from932 : from936;
}

}  // namespace

bool isDoubleByte(uint8_t lead, uint8_t trail, CodePage codePage) {
  if (codePage == CodePage::Cp932)
    return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) &&
           ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
  // Any other code page is checked as 936. toUtf8 uses this to consume a rejected but well-formed
  // pair as one unknown character.
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

size_t utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Only the second byte's range depends on the lead. E0 80 80 fails because after E0 the second
  // byte must be at least 0xA0.
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // A continuation byte, 0xC0, 0xC1 or 0xF5 and above never starts a character.
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

bool isUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t length = utf8CharacterLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    // 0x3042 becomes E3 81 82.
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string toUtf8(std::string_view bytes, CodePage codePage) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  Converter& conv = converter(codePage, true);
  // Without a converter, the bytes are passed through unchanged.
  if (!conv.valid()) {
    out.assign(bytes);
    return out;
  }
  while (!bytes.empty()) {
    int error = conv.convert(bytes, out);
    if (error == 0) break;
    // The byte at the front could not be converted on its own.
    uint8_t first = static_cast<uint8_t>(bytes.front());
    size_t taken = 1;
    // A mapped single byte keeps its meaning: "A", 0x80, "B" in code page 932 gives A, U+0080, B.
    if (const SingleByteMapping* single = singleForByte(codePage, first)) {
      appendUtf8(out, single->codePoint);
    } else {
      appendUtf8(out, 0xFFFD);
      // An unassigned pair is one unknown character.
      if (error == EILSEQ && bytes.size() >= 2 && isDoubleByte(first, static_cast<uint8_t>(bytes[1]), codePage))
        taken = 2;
    }
    // The cut-off tail is replaced once and the loop ends, rather than trying its bytes one by
    // one.
    if (error == EINVAL) break;  // a lead byte cut off at the end
    bytes.remove_prefix(taken);
  }
  return out;
}

std::string fromUtf8(std::string_view utf8, CodePage codePage, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  // lossless stays true unless some character is written as '?'.
  if (lossless) *lossless = true;
  Converter& conv = converter(codePage, false);
  if (!conv.valid()) {
    out.assign(utf8);
    return out;
  }
  while (!utf8.empty()) {
    int error = conv.convert(utf8, out);
    if (error == 0) break;
    char32_t codePoint = 0;
    size_t length = decodeUtf8(utf8, &codePoint);
    // An invalid UTF-8 byte is skipped by itself and written as '?'.
    if (length == 0) length = 1;
    // Only a valid multi-byte character is looked up, so U+0080 goes back to the single byte 0x80
    // in code page 932.
    if (const SingleByteMapping* single = length > 1 ? singleForCodePoint(codePage, codePoint) : nullptr) {
      out += static_cast<char>(single->byte);
    } else {
      out += '?';
      if (lossless) *lossless = false;
    }
    utf8.remove_prefix(std::min(length, utf8.size()));
  }
  return out;
}

const char* cp932(const char* utf8Literal) {
  bool ascii = true;
  for (const char* p = utf8Literal; *p; ++p) {
    if (static_cast<uint8_t>(*p) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // ASCII bytes are the same in code page 932, so such a literal is returned as is, without taking
  // the lock.
  if (ascii) return utf8Literal;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::string> interned;  // node-based: values never move
  // One lock covers the lookup and the insert, so every caller asking for the same literal gets
  // the same pointer.
  std::lock_guard lock(mutex);
  std::string key(utf8Literal);
  auto found = interned.find(key);
  if (found != interned.end()) return found->second.c_str();
  auto inserted = interned.emplace(key, fromUtf8(key, CodePage::Cp932));
  // The pointer stays valid for the rest of the program, since entries are never erased or
  // reassigned.
  return inserted.first->second.c_str();
}

}  // namespace sys
