// The favourites file and the ".mix" voice list on arbitrary bytes. Input:
// u8 which (even: favourites file, odd: ".mix" list), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/favourites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t which = data[0];
  ++data;
  --size;
  if (which % 2 == 0) {
    const int32_t count = adv::AdvFavouritesParse(data, size);
    if (count < 0 || count > adv::FavouriteLimit) __builtin_trap();
    for (int32_t n = 0; n < count; ++n) {
      const adv::FavouriteVoice& record = adv::AdvFavourites().records[n];
      if (strnlen(record.name, sizeof(record.name)) == sizeof(record.name)) __builtin_trap();
      if (strnlen(record.text, sizeof(record.text)) == sizeof(record.text)) __builtin_trap();
      if (strnlen(record.voice, sizeof(record.voice)) == sizeof(record.voice)) __builtin_trap();
    }
  } else {
    char voice[adv::FavouriteVoiceSize] = "VO01";
    adv::AdvMixListAppend(voice, sizeof(voice), data, size);
    if (strnlen(voice, sizeof(voice)) == sizeof(voice)) __builtin_trap();
  }
  return 0;
}
