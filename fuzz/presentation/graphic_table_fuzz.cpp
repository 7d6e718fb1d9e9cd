// "graphic.dat" from arbitrary bytes: the table is installed as the loader
// installs it, then every 32-byte run of the input at a multiple of 132
// bytes past the head, and the input's first 32 bytes, are looked up. A
// record found must carry the name it was found by.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TEV.h"
#include "presentation/graphic_table.h"
#include "presentation/layer_object.h"
#include "support/fuzz_support.h"

namespace {

void LookUp(const uint8_t* bytes, size_t available) {
  char name[32] = {};
  std::memcpy(name, bytes, available < sizeof(name) ? available : sizeof(name));
  adv::GraphicRecord record;
  if (adv::AdvGraphicFind(name, &record) && std::memcmp(record.name, name, sizeof(name)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size > (1u << 20)) return 0;
  uint8_t* block = fuzz::EngineBlock({data, size}, 1);
  if (!block) return 0;
  if (adv::AdvGraphicTableInstall(block, static_cast<uint32_t>(size))) {
    // The names as the (unscrambled) file holds them.
    const adv::GraphicTable& table = adv::AdvGraphicTableGet();
    for (size_t at = 0; at < table.recordAreaSize; at += adv::GraphicRecordSize)
      LookUp(table.recordArea + at, table.recordAreaSize - at);
    LookUp(data, size);
  }
  adv::AdvGraphicTableFree();
  return 0;
}
