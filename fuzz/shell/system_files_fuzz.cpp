// "system.dat" and "access.dat" from arbitrary bytes. Byte 0 chooses the file;
// the rest is its image. A "system.dat" the reader takes must give back the
// same bytes when written again (the layout is byte for byte; the version
// word is not read, and written as 26; a voice-volume prefix filling its
// field comes back with its last byte cut); an
// "access.dat" adds its whole records to the access list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "shell/system_files.h"
#include "text/sound_state.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 1) return 0;
  const uint8_t which = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);

  adv::StartTaskData* block = fuzz::StartTask();
  block->accessList = TevListCreate();
  if (which & 1) {
    adv::AdvAccessParse(bytes.data(), bytes.size());
    std::vector<uint8_t> image = adv::AdvAccessImage(block);
    if (image.size() != bytes.size() / sizeof(adv::AccessEntry) * sizeof(adv::AccessEntry)) std::abort();
  } else {
    const char* error = nullptr;
    if (adv::AdvSystemDataParse(bytes.data(), bytes.size(), block, &error)) {
      for (int32_t i = 0; i < adv::VoiceInfoCount; ++i) {
        const size_t last = adv::SystemFileSoundOffset + adv::SoundSettingsVoiceInfoAt +
                            sizeof(adv::VoiceInfoEntry) * size_t(i) + offsetof(adv::VoiceInfoEntry, prefix) + 31;
        if (last < bytes.size()) bytes[last] = 0;
      }
      std::vector<uint8_t> image = adv::AdvSystemDataImage(block);
      if (image.size() > bytes.size() || std::memcmp(image.data() + 2, bytes.data() + 2, image.size() - 2) != 0)
        std::abort();
      adv::AdvSystemBitmapsEnsure(block);
    }
  }
  adv::AdvSystemBitmapsFree(block);
  adv::AdvAccessFree();
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
