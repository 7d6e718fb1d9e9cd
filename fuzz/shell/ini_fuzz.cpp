// The game's INI reader and the version block reader on arbitrary text.
// Input: a key and a section (each a u8 length and that many bytes), then the
// text. The value goes into a small buffer, so every cut is exercised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/ini_reader.h"
#include "shell/version_info.h"
#include "support/fuzz_support.h"

namespace {

// The next one-byte-length part up to its first NUL, as the reader sees it.
std::string TakeText(fuzz::Input& input) {
  const std::span<const uint8_t> part = input.TakeU8Part();
  const std::string text(reinterpret_cast<const char*>(part.data()), part.size());
  return std::string(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  fuzz::Input input(data, size);
  std::string key = TakeText(input);
  std::string section = TakeText(input);
  const std::span<const uint8_t> rest = input.Rest();
  std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

  char value[24];
  std::memset(value, 'u', sizeof(value));
  value[sizeof(value) - 1] = '\0';
  adv::AdvIniReadValueText(key.c_str(), section.c_str(), value, sizeof(value), text.c_str());
  if (std::strlen(value) >= sizeof(value)) std::abort();
  adv::AdvTrimRight(value);
  adv::AdvIniParseInt(0, value);
  if (adv::AdvIniFindSection(section.c_str(), text.c_str(), std::strlen(text.c_str())) > std::strlen(text.c_str()))
    std::abort();
  adv::AdvIniFileNameOk(key.c_str());

  adv::VersionStrings strings;
  adv::AdvVersionBlockParse(text, &strings);
  return 0;
}
