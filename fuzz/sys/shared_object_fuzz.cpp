// The shared-object check (sys/library.h) on arbitrary bytes as a file: it
// reads only inside the file and gives one of its answers, a damaged file
// with its reason, a usable one with needs that are names read from inside
// the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_support.h"
#include "sys/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file;
  if (!file.Fill({data, size})) return 0;
  sys::SharedObjectNeeds needs;
  std::string why;
  switch (sys::checkSharedObject(file.path(), &needs, &why)) {
    case sys::SharedObjectKind::Usable:
      for (const std::string& name : needs.needed)
        if (name.empty() || name.size() >= size) std::abort();
      if (needs.runPath.size() >= size) std::abort();
      break;
    case sys::SharedObjectKind::Damaged:
      if (why.empty()) std::abort();
      break;
    case sys::SharedObjectKind::OtherKind: break;
  }
  return 0;
}
