// "config.dat" from arbitrary bytes, read from a file as the start reads it:
// a file the reader takes gives client sizes a window can have (the game's
// size for a stored size below the smallest one), and a refused file leaves
// the start-up record as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TEV.h"
#include "shell/app_shell.h"
#include "shell/program_values.h"
#include "support/fuzz_support.h"

namespace {

constexpr int32_t GameWidth = 1280;
constexpr int32_t GameHeight = 720;

bool SizeOk(int32_t size, int32_t smallest, int32_t game) {
  return size == game || (size >= smallest && size <= adv::MaximumClientSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static fuzz::MemoryFile file;
  static const bool values = [] {
    adv::AdvProgramValues().gameWidth = GameWidth;
    adv::AdvProgramValues().gameHeight = GameHeight;
    return true;
  }();
  (void)values;
  if (!file.Fill({data, size})) return 0;

  TevSystemParameters before{};
  std::memset(&before, 0x5A, sizeof(before));
  TevSystemParameters params = before;
  if (!adv::AdvConfigRead(file.path().c_str(), &params)) {
    if (std::memcmp(&params, &before, sizeof(params)) != 0) std::abort();
    return 0;
  }
  if (size != sizeof(adv::ConfigFile)) std::abort();
  if (!SizeOk(params.clientWidth, adv::MinimumTrackWidth, GameWidth) ||
      !SizeOk(params.clientHeight, adv::MinimumTrackHeight, GameHeight))
    std::abort();
  return 0;
}
