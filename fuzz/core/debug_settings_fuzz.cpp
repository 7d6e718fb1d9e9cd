// The debug windows' "setting.ini" from arbitrary text: a window title (a u8
// length and that many bytes), then the file's text. The placements of the
// status window, the main window and the titled window are read, set to new
// values and read again: whatever the file held, a placement written reads
// back as written, and setting one window's placement leaves another's as
// it was (titles the INI rules can hold: no line break or bracket).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/debug_window.h"
#include "support/fuzz_support.h"
#include "sys/profile.h"

namespace {

bool Same(const tev::DebugPlacement& a, const tev::DebugPlacement& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A title the INI rules keep apart from every other: no line break, no
// bracket, no NUL, no spaces around it, no letters (names compare without
// regard to ASCII case).
bool Plain(std::string_view title) {
  if (!title.empty() && (title.front() == ' ' || title.front() == '\t' || title.back() == ' ' || title.back() == '\t'))
    return false;
  for (char c : title)
    if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '\0' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const std::span<const uint8_t> part = input.TakeU8Part();
  const std::string title(reinterpret_cast<const char*>(part.data()), part.size());
  const std::span<const uint8_t> rest = input.Rest();
  std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

  const tev::DebugPlacement defaults{};
  const tev::DebugPlacement status = tev::DebugPlacementFind(text, "DebugWindow", defaults);
  const tev::DebugPlacement window = tev::DebugPlacementFind(text, title, defaults);
  sys::profileFindInt(text, title, "view", 1);

  const tev::DebugPlacement moved{status.x ^ 1, -status.y, status.w + 7, 2147483647};
  text = tev::DebugPlacementSet(text, "DebugWindow", moved);
  if (!Same(tev::DebugPlacementFind(text, "DebugWindow", defaults), moved)) std::abort();
  if (!Plain(title)) return 0;
  if (!Same(tev::DebugPlacementFind(text, title, defaults), window)) std::abort();
  const tev::DebugPlacement placed{-2147483647 - 1, 0, window.w, 640};
  text = tev::DebugPlacementSet(text, title, placed);
  if (!Same(tev::DebugPlacementFind(text, title, defaults), placed)) std::abort();
  if (!Same(tev::DebugPlacementFind(text, "DebugWindow", defaults), moved)) std::abort();
  return 0;
}
