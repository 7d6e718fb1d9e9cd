// Shared libraries loaded from checked files, in steps (library.h): the
// check of an object and its needs read from its ELF headers, the order that
// loads each object after its needs, and the steps themselves.
//
// Limits of what is read of an object: at most 256 program headers, a
// dynamic section of at most 64 KiB and a string table of at most 1 MiB (the
// largest objects of a system stay far below); anything past them, or
// outside the file, makes the object damaged.
#include "sys/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// An open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads size bytes at offset; empty when they are not all there.
std::vector<uint8_t> readAt(int fd, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> bytes(size);
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (got < 0 || static_cast<uint64_t>(got) != size) bytes.clear();
  return bytes;
}

// Whether size bytes from offset lie inside a whole of length bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t length) { return offset <= length && size <= length - offset; }

// The loadable segment whose bytes from the file hold size bytes at the
// address, or null.
const Elf64_Phdr* segmentHolding(const std::vector<Elf64_Phdr>& loads, uint64_t address, uint64_t size) {
  for (const Elf64_Phdr& load : loads)
    if (address >= load.p_vaddr && inside(address - load.p_vaddr, size, load.p_filesz)) return &load;
  return nullptr;
}

// The check of library.h, through the open descriptor fd; file gets the
// file's state as it was checked. The loader passes over an object of
// another class or machine and goes on looking; every other fault of the
// headers makes it fail the load, and a segment or a dynamic section past
// the file's end makes it crash (the pages it maps there cannot be read).
SharedObjectKind checkObject(int fd, SharedObjectNeeds* needs, std::string* why, struct stat* file) {
  auto damaged = [why](const char* what) {
    if (why) *why = what;
    return SharedObjectKind::Damaged;
  };
  if (::fstat(fd, file) != 0 || !S_ISREG(file->st_mode)) return damaged("not a file");
  const auto length = static_cast<uint64_t>(file->st_size);
  Elf64_Ehdr header;
  const std::vector<uint8_t> head = readAt(fd, 0, sizeof(header));
  if (!ByteReader(head.data(), head.size()).copy(0, &header, sizeof(header)) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return damaged("not an ELF object");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_machine != EM_X86_64) return SharedObjectKind::OtherKind;
  if (header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_ident[EI_VERSION] != EV_CURRENT ||
      header.e_version != EV_CURRENT ||
      (header.e_ident[EI_OSABI] != ELFOSABI_SYSV && header.e_ident[EI_OSABI] != ELFOSABI_GNU) ||
      header.e_type != ET_DYN)
    return damaged("not a shared object of this system");
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > MostProgramHeaders ||
      !inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), length))
    return damaged("its program headers lie outside it");
  const std::vector<uint8_t> table = readAt(fd, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
  if (table.empty()) return damaged("its program headers cannot be read");
  const ByteReader programs(table.data(), table.size());
  std::vector<Elf64_Phdr> loads;
  Elf64_Phdr dynamic{};
  bool hasDynamic = false;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr entry;
    programs.copy(uint64_t{i} * sizeof(entry), &entry, sizeof(entry));
    if (entry.p_type == PT_LOAD) {
      if (!inside(entry.p_offset, entry.p_filesz, length)) return damaged("it ends before its segments do");
      if (entry.p_filesz > entry.p_memsz) return damaged("a segment is larger in the file than in memory");
      loads.push_back(entry);
    }
    if (entry.p_type == PT_DYNAMIC) {
      dynamic = entry;
      hasDynamic = true;
    }
  }
  if (loads.empty() || !hasDynamic) return damaged("it has no segments to load");
  // The loader reads the dynamic section where a segment maps it.
  if (dynamic.p_filesz > MostDynamicBytes || !inside(dynamic.p_offset, dynamic.p_filesz, length) ||
      !segmentHolding(loads, dynamic.p_vaddr, dynamic.p_filesz))
    return damaged("its dynamic section lies outside it");
  const std::vector<uint8_t> section = readAt(fd, dynamic.p_offset, dynamic.p_filesz);
  if (section.empty()) return damaged("its dynamic section cannot be read");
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
  const Elf64_Phdr* segment = segmentHolding(loads, strings, stringBytes);
  if (stringBytes == 0 || stringBytes > MostStringBytes || !segment)
    return damaged("its string table lies outside it");
  const std::vector<uint8_t> text = readAt(fd, strings - segment->p_vaddr + segment->p_offset, stringBytes);
  if (text.empty()) return damaged("its string table cannot be read");
  auto stringAt = [&](uint64_t offset) -> std::string {
    if (offset >= text.size()) return {};
    const char* start = reinterpret_cast<const char*>(text.data()) + offset;
    return std::string(start, strnlen(start, text.size() - offset));
  };
  SharedObjectNeeds read;
  for (uint64_t offset : needed) {
    std::string name = stringAt(offset);
    if (!name.empty()) read.needed.push_back(std::move(name));
  }
  read.runPath = stringAt(runPath != UINT64_MAX ? runPath : oldRunPath);
  read.runPathFirst = runPath == UINT64_MAX && oldRunPath != UINT64_MAX;
  *needs = std::move(read);
  return SharedObjectKind::Usable;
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

// The folders the dynamic loader reports for the object behind handle, in
// its search order.
std::vector<std::string> reportedFolders(void* handle) {
  std::vector<std::string> folders;
  Dl_serinfo size;
  if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> storage(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    std::memcpy(info, &size, sizeof(size));
    if (dlinfo(handle, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        if (info->dls_serpath[i].dls_name && info->dls_serpath[i].dls_name[0])
          folders.emplace_back(info->dls_serpath[i].dls_name);
  }
  return folders;
}

// Where the dynamic loader looks. A library the program asks for by name:
// in the program's folders (its run path, the library path it was given,
// the system's), which for the engine are its own ("dll"). An object that
// another needs: in the needing object's old-style run path (DT_RPATH), the
// library path, its run path (DT_RUNPATH), then the system's folders; the
// program's run path is not among them.
struct SearchFolders {
  std::vector<std::string> named;
  std::vector<std::string> libraryPath;
  std::vector<std::string> system;
};

SearchFolders loaderSearchFolders() {
  SearchFolders search;
  if (void* program = dlopen(nullptr, RTLD_LAZY)) {
    search.named = reportedFolders(program);
    dlclose(program);
  }
  // The library path as the loader took it at the start (none for a program
  // that runs with more rights than its user's).
  const char* libraryPath = getauxval(AT_SECURE) ? nullptr : std::getenv("LD_LIBRARY_PATH");
  for (const char* at = libraryPath; at && *at;) {
    const size_t length = std::strcspn(at, ":;");
    std::string folder(at, length);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty()) search.libraryPath.push_back(folder);
    at += length + (at[length] ? 1 : 0);
  }
  // The C library names no folders of its own: the loader reports the
  // library path and the system's folders for it.
  if (void* c = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
    for (const std::string& folder : reportedFolders(c))
      if (std::find(search.libraryPath.begin(), search.libraryPath.end(), folder) == search.libraryPath.end())
        search.system.push_back(folder);
    dlclose(c);
  }
  return search;
}

// Whether an object the loader would take for name is loaded now: one of
// that name or that own name (DT_SONAME), as the loader matches a need. Asked
// of the loader itself, which reads its list under its own lock.
bool loadedAlready(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) {
    dlerror();
    return false;
  }
  dlclose(handle);
  return true;
}

// An object of the load: where it was found, the descriptor it was checked
// through (which holds that file until the object is loaded) and the file's
// state when it was checked.
struct CheckedObject {
  std::string path;
  Descriptor file;
  struct stat checked;
};

struct OrderWalk {
  SearchFolders search;
  std::set<std::string> seen;
  std::vector<CheckedObject> order;
  std::string damage;  // set by the first damaged object; the walk stops there

  // Looks for the object name where the loader would (folders) and takes
  // the first it would take, after the objects it needs.
  void visit(const std::string& name, const std::vector<std::string>& folders) {
    if (!damage.empty() || name.find('/') != std::string::npos || !seen.insert(name).second || loadedAlready(name))
      return;
    for (std::string folder : folders) {
      if (folder.empty()) continue;
      if (folder.back() != '/') folder += '/';
      const std::string path = folder + name;
      Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (file.get() < 0) continue;
      SharedObjectNeeds needs;
      std::string why;
      struct stat checked{};
      const SharedObjectKind kind = checkObject(file.get(), &needs, &why, &checked);
      if (kind == SharedObjectKind::OtherKind) continue;
      if (kind == SharedObjectKind::Damaged) {
        damage = path + " is damaged: " + why;
        return;
      }
      const std::vector<std::string> own = runPathFolders(needs.runPath, folder.substr(0, folder.size() - 1));
      std::vector<std::string> needFolders = needs.runPathFirst ? own : std::vector<std::string>();
      needFolders.insert(needFolders.end(), search.libraryPath.begin(), search.libraryPath.end());
      if (!needs.runPathFirst) needFolders.insert(needFolders.end(), own.begin(), own.end());
      needFolders.insert(needFolders.end(), search.system.begin(), search.system.end());
      for (const std::string& needed : needs.needed) visit(needed, needFolders);
      order.push_back({path, std::move(file), checked});
      return;
    }
  }
};

void walk(OrderWalk* walk, const std::vector<std::string>& libraryNames, const SearchFolders& search) {
  walk->search = search;
  for (const std::string& name : libraryNames) walk->visit(name, search.named);
  if (!walk->damage.empty()) walk->order.clear();
}

// Whether the object's path still names the very file that was checked, as
// it was then: not replaced, grown, shrunk or written since.
bool stillTheCheckedFile(const CheckedObject& object) {
  struct stat now{};
  const struct stat& then = object.checked;
  return ::stat(object.path.c_str(), &now) == 0 && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
         now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

SharedObjectOrder orderOf(const std::vector<std::string>& libraryNames, const SearchFolders& search) {
  OrderWalk walked;
  walk(&walked, libraryNames, search);
  SharedObjectOrder order;
  order.damage = walked.damage;
  for (const CheckedObject& object : walked.order) order.paths.push_back(object.path);
  return order;
}

}  // namespace

SharedObjectKind checkSharedObject(const std::string& path, SharedObjectNeeds* needs, std::string* why) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (why) *why = "cannot be opened";
    return SharedObjectKind::Damaged;
  }
  SharedObjectNeeds read;
  struct stat state{};
  const SharedObjectKind kind = checkObject(file.get(), &read, why, &state);
  if (kind == SharedObjectKind::Usable) *needs = std::move(read);
  return kind;
}

SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames) {
  return orderOf(libraryNames, loaderSearchFolders());
}

SharedObjectOrder sharedObjectLoadOrder(const std::vector<std::string>& libraryNames,
                                        const std::vector<std::string>& searchFolders) {
  return orderOf(libraryNames, {searchFolders, {}, searchFolders});
}

std::vector<void*> loadSharedLibraries(const std::vector<std::string>& libraryNames, std::string* why,
                                       const std::function<bool()>& holdBack, std::chrono::milliseconds longestHold) {
  OrderWalk walked;
  walk(&walked, libraryNames, loaderSearchFolders());
  if (!walked.damage.empty()) {
    *why = walked.damage;
    return {};
  }
  for (const CheckedObject& object : walked.order) {
    if (holdBack) {
      const auto until = std::chrono::steady_clock::now() + longestHold;
      while (holdBack() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(HoldBackPoll);
    }
    if (!stillTheCheckedFile(object)) {
      *why = object.path + ": changed since it was checked";
      return {};
    }
    // Kept loaded: the named libraries need it for as long as they live.
    if (!dlopen(object.path.c_str(), RTLD_NOW | RTLD_LOCAL)) dlerror();
    std::this_thread::sleep_for(PauseBetweenSteps);
  }
  // Each named library is loaded now and found by its own name, unless it
  // did not load alone or was not found where the walk looked: then the
  // dynamic loader looks for it as usual.
  std::vector<void*> handles;
  for (const std::string& name : libraryNames) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      *why = error ? error : name + " cannot be loaded";
      return {};
    }
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace sys
