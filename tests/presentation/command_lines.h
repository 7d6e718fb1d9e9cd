// The command-history lines (window 10) a presentation test has logged:
// CollectCommandLines() starts afresh and watches the log.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_log.h"

namespace presentation_testing {

inline std::vector<std::string>& CommandLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CollectLine(int32_t key, const char* line) {
  if (key == adv::LogKeyCommand) CommandLines().push_back(line);
}
inline void CollectCommandLines() {
  CommandLines().clear();
  adv::AdvLogObserverSet(CollectLine);
}
inline bool Logged(const std::string& text) {
  return std::find(CommandLines().begin(), CommandLines().end(), text) != CommandLines().end();
}

}  // namespace presentation_testing
