// The readers of the commands that show part of a save slot without loading
// it (title, save text, thumbnail, UserMemory): a save-file image from
// arbitrary bytes is checked whole, block by block, and only one that checks
// out gives its parts. Every part is read here as the commands read it, so a
// part that reaches outside the input is reported; nothing is allocated per
// input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "save/save_state.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  adv::SaveImageParts parts{};
  if (!adv::AdvSaveImageParts(data, size, &parts)) return 0;
  volatile uint32_t sink = parts.title;
  sink = sink + static_cast<uint32_t>(strnlen(parts.saveText, adv::SaveTextSize));
  const size_t rowBytes = 4 * static_cast<size_t>(parts.thumbnailWidth);
  for (int32_t row = 0; row < parts.thumbnailHeight; ++row) {
    const uint8_t* pixels = parts.thumbnail + rowBytes * static_cast<size_t>(row);
    sink = sink + pixels[0] + pixels[rowBytes - 1];
  }
  for (int32_t index = 0; index < adv::UserMemorySize; ++index) {
    int32_t word = 0;
    std::memcpy(&word, parts.userMemory + 4 * static_cast<size_t>(index), sizeof(word));
    sink = sink + static_cast<uint32_t>(word);
  }
  return 0;
}
