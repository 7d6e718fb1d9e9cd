// The user-dirs file from arbitrary text, as the documents folder is found
// in it: the folder named is absolute, and never the home folder itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sys/user_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& home : {std::string("/home/player"), std::string("/home/player/"), std::string("/")}) {
    const std::string folder = sys::documentsFolderInUserDirs(text, home);
    if (folder.empty()) continue;
    std::string trimmedFolder = folder, trimmedHome = home;
    while (trimmedFolder.size() > 1 && trimmedFolder.back() == '/') trimmedFolder.pop_back();
    while (trimmedHome.size() > 1 && trimmedHome.back() == '/') trimmedHome.pop_back();
    if (folder[0] != '/' || trimmedFolder == trimmedHome) std::abort();
  }
  return 0;
}
