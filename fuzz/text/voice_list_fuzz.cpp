// A ".mix" voice list from arbitrary bytes: its members are taken as the
// voice code takes them, each must be a terminated name inside its record,
// and at most eight come out of whole 32-byte records.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/fuzz_support.h"
#include "text/voice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  char names[adv::VoiceListMax][adv::VoiceListRecordSize + 1];
  std::memset(names, 0x5A, sizeof(names));
  const int32_t count = adv::AdvVoiceListParse(data, size, names);
  if (count < 0 || count > adv::VoiceListMax || size_t(count) * adv::VoiceListRecordSize > size) __builtin_trap();
  for (int32_t i = 0; i < count; ++i)
    if (strnlen(names[i], sizeof(names[i])) > adv::VoiceListRecordSize) __builtin_trap();
  return 0;
}
