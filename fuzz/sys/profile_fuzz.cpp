// The system layer's INI rules on arbitrary text: a section, a key and a
// value (each a u8 length and that many bytes), then the file's text. The
// value is looked up, set and looked up again: a name and value the rules
// can hold (no line break, no bracket or "=" in names, no spaces or quotes
// around the value) reads back as set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/fuzz_support.h"
#include "sys/profile.h"

namespace {

std::string TakeText(fuzz::Input& input) {
  const std::span<const uint8_t> part = input.TakeU8Part();
  return std::string(reinterpret_cast<const char*>(part.data()), part.size());
}

bool Space(char c) { return c == ' ' || c == '\t'; }

bool Plain(std::string_view text, std::string_view refused) {
  if (!text.empty() && (Space(text.front()) || Space(text.back()))) return false;
  return text.find_first_of(refused) == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const std::string section = TakeText(input);
  const std::string key = TakeText(input);
  const std::string value = TakeText(input);
  const std::span<const uint8_t> rest = input.Rest();
  const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

  bool found = false;
  sys::profileFindValue(text, section, key, &found);
  sys::profileFindInt(text, section, key, 0);
  const std::string updated = sys::profileSetValue(text, section, key, value);
  const std::string again = sys::profileFindValue(updated, section, key, &found);

  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (Plain(section, "[]\r\n") && Plain(key, "[]=\r\n") && Plain(value, "\r\n") && !quoted &&
      (!found || again != value))
    std::abort();
  return 0;
}
