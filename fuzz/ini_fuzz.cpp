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
#include "sys/debug_output.h"

namespace {

std::string TakeText(const uint8_t*& data, size_t& size) {
  if (size < 1) return {};
  size_t length = data[0];
  ++data;
  --size;
  if (length > size) length = size;
  std::string text(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  return std::string(text.c_str());  // up to the first NUL, as the reader sees it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    sys::setDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  std::string key = TakeText(data, size);
  std::string section = TakeText(data, size);
  std::string text(reinterpret_cast<const char*>(data), size);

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
