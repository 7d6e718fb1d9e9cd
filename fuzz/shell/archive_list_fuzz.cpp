// "archive.dat" from arbitrary bytes: byte 0 picks the field (as a signed
// index), the rest is the file's text. The field's folders become search
// folders, each at most a path's length under the program folder (or on its
// own when absolute), and no more of them than the field has parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TEV.h"
#include "core/file_access.h"
#include "shell/program_values.h"
#include "shell/system_files.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  fuzz::KeepFolderListings();
  static const bool searchList = TevSystemPathInit() != 0;
  if (!searchList || size < 1) return 0;
  const auto index = static_cast<int32_t>(static_cast<int8_t>(data[0]));
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  TevSystemPathClear();
  adv::AdvArchiveListRegister(text.c_str(), index);
  const size_t longest = std::strlen(tev::ProgramFolder()) + 1 + adv::ProgramPathSize;
  const size_t parts = static_cast<size_t>(std::count(text.begin(), text.end(), '|')) + 1;
  size_t folders = 0;
  tev::ForEachSearchFolder([&](const char* folder) {
    if (std::strlen(folder) >= longest) std::abort();
    ++folders;
    return false;
  });
  // The program folder is visited last, besides the registered ones.
  if (folders > parts + 1) std::abort();
  TevSystemPathClear();
  return 0;
}
