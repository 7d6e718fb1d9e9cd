// Font-set files, external-glyph strips and markup on arbitrary bytes: both
// files are loaded through the file layer, then a text is drawn into a small
// buffer and measured with every effect.
// Input: u8 type (0 to 5) and effect, u8 size (held to 1..48), u16 length of
// the font-set file, u16 length of the strip, the two files, then the text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/font/font.h"
#include "support/fuzz_support.h"
#include "sys/byte_stream.h"
#include "sys/debug_output.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = fuzz::TargetFolder();
  return folder;
}

void WriteFile(const char* name, const uint8_t* data, size_t size) {
  std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

bool SetUp() {
  sys::setDebugOutputSink([](std::string_view) {});
  tev::SystemCreate();
  tev::FontSettingsSetDefaults();
  WriteFile("set.fnt", nullptr, 0);
  WriteFile("strip.tga", nullptr, 0);
  fuzz::KeepFolderListings(Folder());
  TevSystemPathInit();
  TevSystemPathSet(Folder().string().c_str());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUp();
  (void)ready;
  const sys::ByteReader input(data, size);
  if (size < 6) return 0;
  const uint8_t mode = input.u8(0);
  const int32_t fontSize = 1 + input.u8(1) % 48;
  size_t setLength = input.u16(2), stripLength = input.u16(4);
  size_t at = 6;
  setLength = std::min(setLength, size - at);
  WriteFile("set.fnt", data + at, setLength);
  at += setLength;
  stripLength = std::min(stripLength, size - at);
  WriteFile("strip.tga", data + at, stripLength);
  at += stripLength;
  const std::string text(reinterpret_cast<const char*>(data + at), size - at);

  TevFontUnload();
  TevExFontUnload();
  TevFontOrgSetLoad("set.fnt");
  TevExFontLoad("strip.tga");
  TevFontSetType(0);
  TevFontSetType(mode % 6);  // type 4 is refused when the set was
  TevFontSetFontSize(fontSize);
  TevFontSetEffect((mode >> 3) % 6);
  std::vector<uint32_t> pixels(24 * 20, 0x80404040u);
  TevFontBegin();
  TevFontDrawText(pixels.data(), text.c_str(), int32_t(mode & 7) - 4, int32_t(mode >> 5) - 3, 24, 20);
  int32_t measured[2];
  TevFontGetSize(text.c_str(), measured);
  int32_t rect[5];
  TevFontGetDrawTextRect(rect);
  TevFontEnd();
  return 0;
}
