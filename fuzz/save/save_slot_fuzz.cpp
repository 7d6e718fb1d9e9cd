// The readers of the commands that show part of a save slot without loading
// it (title, save text, thumbnail, UserMemory): a save-file image from
// arbitrary bytes is checked whole, block by block, and only one that checks
// out gives its parts. Every part is read here as the commands read it, so a
// part that reaches outside the input is reported. The same input also goes
// to each block check on its own, as a block at the input's start (the seeds
// hold whole images and blocks as their writers write them), so that the
// checks of the variable blocks are reached without a whole image around
// them. Nothing is allocated per input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface/button_group.h"
#include "presentation/action_engine.h"
#include "presentation/raster_fx.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "save/save_files.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"
#include "text/message_window.h"

namespace {

void ReadParts(const adv::SaveImageParts& parts) {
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
}

constexpr int32_t (*BlockChecks[])(adv::SaveState*) = {
    adv::AdvButtonStateCheck, adv::AdvGraphicCheck,     adv::AdvEffectCheck,
    adv::AdvFxCheck,          adv::AdvTextWindowCheck,  adv::AdvActionCheck,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size > static_cast<size_t>(adv::SaveBufferSize)) return 0;
  adv::SaveImageParts parts{};
  if (adv::AdvSaveImageParts(data, size, &parts)) ReadParts(parts);
  for (auto check : BlockChecks) {
    // The checks only read through the view.
    adv::SaveState view = adv::AdvSaveStateOver(const_cast<uint8_t*>(data), static_cast<int32_t>(size));
    check(&view);
    if (view.position < 0 || view.position > view.loadedLength) __builtin_trap();
  }
  return 0;
}
