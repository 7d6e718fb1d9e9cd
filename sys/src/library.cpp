// Shared libraries loaded in steps (library.h): the needs of an object read
// from its ELF headers, the order that loads each object after its needs,
// and the steps themselves.
//
// Limits of what is read of an object: at most 256 program headers, a
// dynamic section of at most 64 KiB and a string table of at most 1 MiB (the
// largest objects of a system stay far below); anything outside the file, or
// an object not of this machine's kind, makes it unreadable.
#include "sys/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "sys/byte_stream.h"

namespace sys {
namespace {

constexpr uint16_t MostProgramHeaders = 256;
constexpr uint64_t MostDynamicBytes = 64 << 10;
constexpr uint64_t MostStringBytes = 1 << 20;
// A thread woken when the loader's lock is let go needs some microseconds to
// take it; without a pause the next step would take it back first.
constexpr auto PauseBetweenSteps = std::chrono::microseconds(20);
// How often a held-back step asks again.
constexpr auto HoldBackPoll = std::chrono::microseconds(250);

// Reads size bytes at offset; empty when they are not all there.
std::vector<uint8_t> readAt(int fd, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> bytes(size);
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (got < 0 || static_cast<uint64_t>(got) != size) bytes.clear();
  return bytes;
}

bool readNeeds(int fd, SharedObjectNeeds* needs) {
  Elf64_Ehdr header;
  const std::vector<uint8_t> head = readAt(fd, 0, sizeof(header));
  if (!ByteReader(head.data(), head.size()).copy(0, &header, sizeof(header))) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_X86_64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > MostProgramHeaders)
    return false;
  const std::vector<uint8_t> table = readAt(fd, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
  if (table.empty()) return false;
  const ByteReader programs(table.data(), table.size());
  std::vector<Elf64_Phdr> loads;
  Elf64_Phdr dynamic{};
  bool hasDynamic = false;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr entry;
    programs.copy(uint64_t{i} * sizeof(entry), &entry, sizeof(entry));
    if (entry.p_type == PT_LOAD) loads.push_back(entry);
    if (entry.p_type == PT_DYNAMIC) {
      dynamic = entry;
      hasDynamic = true;
    }
  }
  if (!hasDynamic || dynamic.p_filesz > MostDynamicBytes) return false;
  const std::vector<uint8_t> section = readAt(fd, dynamic.p_offset, dynamic.p_filesz);
  if (section.empty()) return false;
  const ByteReader entries(section.data(), section.size());
  uint64_t strings = 0;
  uint64_t stringBytes = 0;
  std::vector<uint64_t> needed;
  uint64_t runPath = UINT64_MAX;
  uint64_t oldRunPath = UINT64_MAX;
  for (uint64_t at = 0; entries.fits(at, sizeof(Elf64_Dyn)); at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    entries.copy(at, &entry, sizeof(entry));
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) stringBytes = entry.d_un.d_val;
    if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_RUNPATH) runPath = entry.d_un.d_val;
    if (entry.d_tag == DT_RPATH) oldRunPath = entry.d_un.d_val;
  }
  // The string table is named by its address once loaded: the segment that
  // holds the address says where it lies in the file.
  if (stringBytes == 0 || stringBytes > MostStringBytes) return false;
  const auto segment = std::find_if(loads.begin(), loads.end(), [&](const Elf64_Phdr& load) {
    return strings >= load.p_vaddr && stringBytes <= load.p_filesz && strings - load.p_vaddr <= load.p_filesz - stringBytes;
  });
  if (segment == loads.end()) return false;
  const std::vector<uint8_t> text = readAt(fd, strings - segment->p_vaddr + segment->p_offset, stringBytes);
  if (text.empty()) return false;
  auto stringAt = [&](uint64_t offset) -> std::string {
    if (offset >= text.size()) return {};
    const char* start = reinterpret_cast<const char*>(text.data()) + offset;
    return std::string(start, strnlen(start, text.size() - offset));
  };
  for (uint64_t offset : needed) {
    std::string name = stringAt(offset);
    if (!name.empty()) needs->needed.push_back(std::move(name));
  }
  needs->runPath = stringAt(runPath != UINT64_MAX ? runPath : oldRunPath);
  return true;
}

// The folders of a run path, "$ORIGIN" standing for the object's own folder.
std::vector<std::string> runPathFolders(const std::string& runPath, const std::string& origin) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= runPath.size() && !runPath.empty()) {
    size_t end = runPath.find(':', start);
    if (end == std::string::npos) end = runPath.size();
    std::string folder = runPath.substr(start, end - start);
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
      for (size_t at = folder.find(token); at != std::string::npos; at = folder.find(token))
        folder.replace(at, std::strlen(token), origin);
    }
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

// The dynamic loader's search folders (the library path it was given, then
// the system's), as it reports them for the program.
std::vector<std::string> loaderSearchFolders() {
  std::vector<std::string> folders;
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (!program) return folders;
  Dl_serinfo size;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> storage(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    std::memcpy(info, &size, sizeof(size));
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        if (info->dls_serpath[i].dls_name && info->dls_serpath[i].dls_name[0])
          folders.emplace_back(info->dls_serpath[i].dls_name);
  }
  dlclose(program);
  return folders;
}

// The file names of the objects loaded now.
std::set<std::string> loadedObjectNames() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* path = info->dlpi_name;
        if (path && path[0]) {
          const char* slash = std::strrchr(path, '/');
          static_cast<std::set<std::string>*>(data)->insert(slash ? slash + 1 : path);
        }
        return 0;
      },
      &names);
  return names;
}

struct OrderWalk {
  std::vector<std::string> searchFolders;
  std::set<std::string> skipped;  // loaded, or named by the caller
  std::set<std::string> named;
  std::set<std::string> seen;
  std::vector<std::string> order;

  void visit(const std::string& name, const std::vector<std::string>& firstFolders) {
    if (name.find('/') != std::string::npos || !seen.insert(name).second || skipped.count(name)) return;
    std::vector<std::string> folders = firstFolders;
    folders.insert(folders.end(), searchFolders.begin(), searchFolders.end());
    for (std::string folder : folders) {
      if (folder.back() != '/') folder += '/';
      const std::string path = folder + name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      SharedObjectNeeds needs;
      const bool readable = readNeeds(fd, &needs);
      ::close(fd);
      if (!readable) continue;
      const std::vector<std::string> own = runPathFolders(needs.runPath, folder.substr(0, folder.size() - 1));
      for (const std::string& needed : needs.needed) visit(needed, own);
      if (!named.count(name)) order.push_back(path);
      return;
    }
  }
};

}  // namespace

bool readSharedObjectNeeds(const std::string& path, SharedObjectNeeds* needs) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  SharedObjectNeeds read;
  const bool ok = readNeeds(fd, &read);
  ::close(fd);
  if (ok) *needs = std::move(read);
  return ok;
}

std::vector<std::string> sharedObjectLoadOrder(const std::vector<std::string>& libraryNames) {
  return sharedObjectLoadOrder(libraryNames, loaderSearchFolders());
}

std::vector<std::string> sharedObjectLoadOrder(const std::vector<std::string>& libraryNames,
                                               const std::vector<std::string>& searchFolders) {
  OrderWalk walk;
  walk.searchFolders = searchFolders;
  walk.skipped = loadedObjectNames();
  walk.named.insert(libraryNames.begin(), libraryNames.end());
  for (const std::string& name : libraryNames) walk.visit(name, {});
  return walk.order;
}

void loadNeededObjectsInSteps(const std::vector<std::string>& libraryNames, const std::function<bool()>& holdBack,
                              std::chrono::milliseconds longestHold) {
  for (const std::string& path : sharedObjectLoadOrder(libraryNames)) {
    if (holdBack) {
      const auto until = std::chrono::steady_clock::now() + longestHold;
      while (holdBack() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(HoldBackPoll);
    }
    // Kept loaded: the caller's libraries need it for as long as they live.
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) dlerror();
    std::this_thread::sleep_for(PauseBetweenSteps);
  }
}

}  // namespace sys
