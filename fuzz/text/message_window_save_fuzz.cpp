// The message window's block of a save file from arbitrary bytes: read back
// as a load reads it (re-creating the window's sprites and redrawing its
// name and text from the block), written again, and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TEV.h"
#include "script/save_buffer.h"
#include "text/message_window.h"
#include "text_engine.h"

// The engine comes up before the first input, so that what it keeps for the
// whole run is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  text_fuzz::Up();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  text_fuzz::Engine* engine = text_fuzz::Up();
  if (!engine || size > static_cast<size_t>(adv::SaveBufferSize)) return 0;
  adv::ScriptContext* ctx = &engine->start->context;
  TevFontSetType(4);
  TevFontSetFontSize(24);

  std::vector<uint8_t> buffer(data, data + size);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(size));
  adv::MessageWindow& window = ctx->messageWindow;
  adv::AdvTextWindowLoad(&state, ctx, &window);

  static std::vector<uint8_t> saved(adv::SaveBufferSize);
  adv::SaveState out = adv::AdvSaveStateOver(saved.data(), 0);
  adv::AdvTextWindowSave(&out, &window);
  adv::AdvTextWindowRelease(&window);
  adv::NewGlyphList.clear();
  return 0;
}
