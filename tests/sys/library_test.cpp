// Shared libraries loaded in steps from the files the dynamic loader takes:
// the trial load's answer (which file, for a copy on the library path, a
// glibc-hwcaps copy, a damaged, foreign or missing object), the order that
// puts every object after its needs, the load that takes exactly the files
// the trial found, the steps that keep to another thread's idle moments and
// the load given up; and a library opened by its path whatever its folder
// is named.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dynamic_names.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/library.h"

namespace fs = std::filesystem;

namespace {

// A library this test program does not load by itself, nor most of what it
// needs (libtiff, libwebp and libjpeg among them).
const std::string ImageLibrary = "libSDL2_image-2.0.so.0";
// A library of FFmpeg's needs that this program never loads, and a need of
// it that nothing else of this program loads either.
const std::string QueueLibrary = "librabbitmq.so.4";
const std::string TlsLibrary = "libssl.so.3";
// A codec library of FFmpeg's needs that needs nothing but the C library's:
// the load that follows the trial's answer takes a copy of it.
const std::string SpeechLibrary = "libspeex.so.1";
// Libraries of FFmpeg's needs (so on every machine the engine runs on), some
// of whose own needs (the ICU libraries, libgomp, cairo's) this program has
// not loaded yet: a test of the steps takes the first of them that has any.
const char* const StepLibraries[] = {"libxml2.so.2", "libsoxr.so.0", "libtheoradec.so.1", "libzvbi.so.0"};

std::string LibraryWithUnloadedNeeds(std::vector<std::string>* order) {
  for (const char* name : StepLibraries) {
    *order = sys::sharedObjectLoadOrder({name}).paths;
    // The named library itself is last: more than it means needs to load.
    if (order->size() > 1) return name;
  }
  return {};
}

bool Loaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

std::set<std::string> LoadedPaths() {
  std::set<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0])
          static_cast<std::set<std::string>*>(data)->insert(fs::weakly_canonical(info->dlpi_name).string());
        return 0;
      },
      &paths);
  return paths;
}

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// Where the C library is, and with it the libraries of FFmpeg's needs.
std::string SystemFolder() {
  for (const std::string& path : LoadedPaths())
    if (FileName(path) == "libc.so.6") return fs::path(path).parent_path().string();
  return {};
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The objects a loaded object needs, read from its dynamic section.
std::vector<std::string> NeedsOf(void* handle) {
  link_map* map = nullptr;
  std::vector<std::string> needs;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return needs;
  tev_dynamic_names(
      map->l_ld, map->l_addr,
      [](void* data, ElfW(Sxword) tag, const char* name) {
        if (tag == DT_NEEDED) static_cast<std::vector<std::string>*>(data)->push_back(name);
      },
      &needs);
  return needs;
}

// The object's bytes cut inside its last loadable segment: its dynamic
// section and every page but the last one's end are there, so the loader
// maps it without a fault and would crash only when the cut bytes are used.
std::string CutInsideItsLastSegment(const std::string& whole) {
  Elf64_Ehdr header;
  std::memcpy(&header, whole.data(), sizeof(header));
  uint64_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    std::memcpy(&program, whole.data() + header.e_phoff + i * sizeof(program), sizeof(program));
    if (program.p_type == PT_LOAD) end = std::max<uint64_t>(end, program.p_offset + program.p_filesz);
  }
  return whole.substr(0, end - 1);
}

size_t OpenDescriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Whether this machine's loader searches the x86-64-v2 subfolders of
// glibc-hwcaps.
bool SearchesHwcapsV2() {
  FILE* help = popen("/lib64/ld-linux-x86-64.so.2 --help 2>/dev/null", "r");
  if (!help) return false;
  std::string text;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof(chunk), help)) > 0;) text.append(chunk, got);
  pclose(help);
  return text.find("x86-64-v2 (supported, searched)") != std::string::npos;
}

class LibraryTest : public ::testing::Test {
 protected:
  testing_support::TempFolder folder_{"library"};
};

// The trial's answer is the dynamic loader's own: a copy on the library path
// before the system's, a glibc-hwcaps copy before the plain copy beside it,
// an object of another machine passed over for the next; and it refuses the
// load for an object the loader would take and fail on or crash in (a
// truncated need, one whose last segment runs past its file, which maps
// without a fault, one that is no object) and for a need found nowhere.
TEST_F(LibraryTest, TheLoadTakesTheFileTheDynamicLoaderTakes) {
  const std::string system = SystemFolder();
  ASSERT_FALSE(system.empty());
  const std::string fileLibrary = ReadWhole(fs::path(system) / QueueLibrary);
  const std::string tls = ReadWhole(fs::path(system) / TlsLibrary);
  ASSERT_GT(tls.size(), 4096u);
  std::string otherMachine = tls;
  otherMachine[18] = 3;  // e_machine: i386
  otherMachine[19] = 0;
  // The library asking for a need that no folder holds.
  std::string missingNeed = fileLibrary;
  for (size_t at = missingNeed.find(TlsLibrary + '\0'); at != std::string::npos;
       at = missingNeed.find(TlsLibrary + '\0', at))
    missingNeed[at + 3] = 'X';
  const fs::path path = folder_ / "library path";
  struct File {
    std::string name;  // under the library path folder
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::string taken;   // the file of the load's own need or library; empty: refused
    std::string damage;  // what the refusal says
  };
  const std::string hwcaps = "glibc-hwcaps/x86-64-v2/";
  std::vector<Case> cases = {
      {"a copy on the library path", {{TlsLibrary, tls}}, (path / TlsLibrary).string(), ""},
      {"a need of another machine", {{TlsLibrary, otherMachine}}, system + "/" + TlsLibrary, ""},
      {"a truncated need",
       {{TlsLibrary, tls.substr(0, tls.size() / 2)}},
       "",
       (path / TlsLibrary).string() + " is damaged"},
      {"a need whose last segment runs past its file",
       {{TlsLibrary, CutInsideItsLastSegment(tls)}},
       "",
       (path / TlsLibrary).string() + " is damaged: it ends before its segments do"},
      {"a need that is no object", {{TlsLibrary, "garbage"}}, "", (path / TlsLibrary).string() + " is damaged"},
      {"a missing need", {{QueueLibrary, missingNeed}}, "", "libXsl.so.3 cannot be found"},
  };
  if (SearchesHwcapsV2())
    cases.push_back({"a glibc-hwcaps copy",
                     {{TlsLibrary, tls}, {hwcaps + TlsLibrary, tls}},
                     (path / hwcaps / TlsLibrary).string(),
                     ""});
  for (const Case& c : cases) {
    fs::remove_all(path);
    for (const File& file : c.files) {
      fs::create_directories((path / file.name).parent_path());
      ASSERT_TRUE(testing_support::WriteFile(path / file.name, file.bytes));
    }
    const testing_support::ScopedEnvironment libraryPath("LD_LIBRARY_PATH", path.string());
    const sys::SharedObjectOrder order = sys::sharedObjectLoadOrder({QueueLibrary});
    if (c.taken.empty()) {
      EXPECT_NE(order.damage.find(c.damage), std::string::npos) << c.what << ": " << order.damage;
      EXPECT_TRUE(order.paths.empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(order.damage.empty()) << c.what << ": " << order.damage;
    std::vector<std::string> names;
    std::set<std::string> files;
    for (const std::string& taken : order.paths) {
      names.push_back(FileName(taken));
      files.insert(fs::weakly_canonical(taken).string());
    }
    EXPECT_TRUE(files.count(fs::weakly_canonical(c.taken).string())) << c.what;
    EXPECT_EQ(std::count(names.begin(), names.end(), TlsLibrary), 1) << c.what;
  }
}

// The load maps the files the trial found and no other: with a copy of a
// library on a library path this process's own loader never read (it reads
// it once, as the process starts), a load by name here would take the
// system's copy; the load takes the copy, and the system's is not loaded.
TEST_F(LibraryTest, TheLoadTakesTheFilesTheTrialLoadFoundAndNoneElse) {
  const std::string system = SystemFolder();
  const fs::path path = folder_ / "library path";
  fs::create_directories(path);
  fs::copy_file(fs::path(system) / SpeechLibrary, path / SpeechLibrary);
  ASSERT_FALSE(Loaded(system + "/" + SpeechLibrary)) << "this program loads it by itself";
  const testing_support::ScopedEnvironment libraryPath("LD_LIBRARY_PATH", path.string());
  std::string why;
  const std::vector<void*> handles = sys::loadSharedLibraries({SpeechLibrary}, &why);
  ASSERT_EQ(handles.size(), 1u) << why;
  EXPECT_NE(dlsym(handles[0], "speex_encoder_init"), nullptr);
  const std::set<std::string> loaded = LoadedPaths();
  EXPECT_TRUE(loaded.count(fs::weakly_canonical(path / SpeechLibrary).string()));
  EXPECT_FALSE(loaded.count(fs::weakly_canonical(fs::path(system) / SpeechLibrary).string()));
}

// The order puts each object after every object it needs, the named library
// last, and leaves out what is loaded; the load maps exactly that order and
// hands back the named library.
TEST_F(LibraryTest, TheLoadMapsEachObjectAfterItsNeeds) {
  const sys::SharedObjectOrder order = sys::sharedObjectLoadOrder({ImageLibrary});
  ASSERT_TRUE(order.damage.empty()) << order.damage;
  ASSERT_FALSE(order.paths.empty());
  std::vector<std::string> names;
  for (const std::string& path : order.paths) names.push_back(FileName(path));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "no object twice";
  EXPECT_EQ(names.back(), ImageLibrary);
  EXPECT_EQ(std::count(names.begin(), names.end(), "libc.so.6"), 0) << "loaded already";
  for (const char* name : {"libtiff.so.6", "libwebp.so.7", "libjpeg.so.62"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;

  std::string why;
  const std::vector<void*> handles = sys::loadSharedLibraries({ImageLibrary}, &why);
  ASSERT_EQ(handles.size(), 1u) << why;
  EXPECT_NE(dlsym(handles[0], "IMG_Load"), nullptr);
  const std::set<std::string> loaded = LoadedPaths();
  for (size_t i = 0; i < order.paths.size(); ++i) {
    EXPECT_TRUE(loaded.count(fs::weakly_canonical(order.paths[i]).string())) << order.paths[i];
    void* handle = dlopen(order.paths[i].c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << order.paths[i];
    for (const std::string& needed : NeedsOf(handle)) {
      const auto at = std::find(names.begin(), names.end(), needed);
      if (at != names.end()) {
        EXPECT_LT(size_t(at - names.begin()), i) << names[i] << " needs " << needed;
      }
    }
    dlclose(handle);
  }
  EXPECT_TRUE(sys::sharedObjectLoadOrder({ImageLibrary}).paths.empty()) << "everything is loaded now";
}

// A load given up stops at its next look: held back at its first step until
// giveUp says so, it ends there, says why and has loaded nothing (so the
// library stays for the tests of the steps after it).
TEST_F(LibraryTest, AGivenUpLoadStopsAtItsNextLook) {
  std::vector<std::string> order;
  const std::string library = LibraryWithUnloadedNeeds(&order);
  ASSERT_FALSE(order.empty());
  std::atomic<bool> givenUp{false};
  std::atomic<int> asked{0};
  std::string why;
  std::vector<void*> handles = {nullptr};
  std::thread loader([&] {
    handles = sys::loadSharedLibraries(
        {library}, &why,
        [&] {
          ++asked;
          return !givenUp.load();
        },
        std::chrono::hours(1), [&] { return givenUp.load(); });
  });
  const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
  while (asked.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(asked.load(), 0) << "no step was held back";
  givenUp = true;
  loader.join();
  EXPECT_TRUE(handles.empty());
  EXPECT_EQ(why, "the load was given up");
  for (const std::string& path : order) EXPECT_FALSE(Loaded(path)) << path;
}

// A load beside other work keeps to that work's idle moments: a step waits
// while it is held back, and goes on once let go.
TEST_F(LibraryTest, AHeldBackStepWaitsUntilItIsLetGo) {
  std::vector<std::string> order;
  const std::string library = LibraryWithUnloadedNeeds(&order);
  ASSERT_FALSE(order.empty());
  const size_t descriptorsBefore = OpenDescriptors();
  std::atomic<bool> hold{true};
  std::atomic<int> asked{0};
  std::string why;
  std::thread loader([&] {
    sys::loadSharedLibraries(
        {library}, &why,
        [&] {
          ++asked;
          return hold.load();
        },
        std::chrono::hours(1));
  });
  const auto deadline = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
  while (asked.load() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(asked.load(), 5) << "asked again while held";
  for (const std::string& path : order) EXPECT_FALSE(Loaded(path)) << path << " loaded while held back";
  // Nothing of the load holds a file open: at most the trial's two pipes.
  EXPECT_LE(OpenDescriptors(), descriptorsBefore + 2) << "one for each object, or more";
  hold = false;
  loader.join();
  for (const std::string& path : order) EXPECT_TRUE(Loaded(path)) << path;
}

// A step is held back for at most the longest hold: work that never idles
// does not stop the load.
TEST_F(LibraryTest, AStepHeldBackForEverGoesOnAfterTheLongestHold) {
  std::vector<std::string> order;
  const std::string library = LibraryWithUnloadedNeeds(&order);
  ASSERT_FALSE(order.empty());
  int asked = 0;
  std::string why;
  const std::vector<void*> handles = sys::loadSharedLibraries(
      {library}, &why,
      [&] {
        ++asked;
        return true;
      },
      std::chrono::milliseconds(2));
  EXPECT_EQ(handles.size(), 1u) << why;
  EXPECT_GE(asked, 1);
  for (const std::string& path : order) EXPECT_TRUE(Loaded(path)) << path;
}

// A library is opened by its path whatever its folder is named: the dynamic
// loader's tokens in the name ($ORIGIN, ${ORIGIN}, $LIB, $PLATFORM), which
// dlopen would expand, are read as they stand, and the very file is loaded
// (here the trial's audit module, an object that needs nothing but the C
// library).
TEST_F(LibraryTest, ALibraryIsOpenedByItsPathWhateverItsFolderIsNamed) {
  const fs::path module = fs::path(TEV_BUILD_DIR) / "game" / "dll" / "trial_load_audit.so";
  for (const char* folderName : {"a$ORIGIN", "${ORIGIN}b", "$LIB", "a/$PLATFORM/b"}) {
    const fs::path path = folder_ / folderName / "module.so";
    fs::create_directories(path.parent_path());
    fs::copy_file(module, path);
    void* handle = sys::openLibraryFile(path.string(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << folderName << ": " << dlerror();
    EXPECT_NE(dlsym(handle, "la_version"), nullptr) << folderName;
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0) << folderName;
    EXPECT_TRUE(fs::equivalent(map->l_name, path)) << folderName << ": " << map->l_name;
    dlclose(handle);
  }
}

}  // namespace
