// The numbers the game takes for a command's argument where it takes only
// some: the channels of voices, background voices, sound effects and music,
// the voice entries, the effect kinds and entries, button groups and
// buttons, and system-button slots. A constant outside them is a call the
// game refuses (it logs an error or changes nothing), so the assembler
// refuses it too. The bounds are the game program's own array sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scriptasm {

struct ArgumentRange {
  int32_t low = 0;
  int32_t high = 0;                // inclusive
  std::optional<int32_t> extra;    // one more value the command takes (-1 all, 0xFFFF all slots ...)
  const char* what = "";           // "voice channels"
  const char* extraMeaning = "";   // what the extra value does: "the first free one"

  bool Takes(int32_t value) const { return (value >= low && value <= high) || (extra && value == *extra); }
  // "voice channels are 0 to 8, or -1 (the first free one)".
  std::string Describe() const;
};

// The range of the argument named argument of command, or null when the
// game takes any number there.
const ArgumentRange* ArgumentRangeOf(std::string_view command, std::string_view argument);

}  // namespace scriptasm
