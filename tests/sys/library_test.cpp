// Shared libraries loaded from checked files, in steps: the check of an
// object and the needs read from its dynamic section, the order that puts
// every object after its needs (looking in the needing object's run path
// first) or refuses a load with a damaged object, and the steps that load
// that order.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "sys/library.h"

namespace fs = std::filesystem;

namespace {

const std::string EngineLibrary = std::string(TEV_BUILD_DIR) + "/game/dll/libTEV.so";
// A library this test program does not load by itself, nor most of what it
// needs (libtiff, libwebp and libjpeg among them).
const std::string ImageLibrary = "libSDL2_image-2.0.so.0";
// A library the engine library needs that this program never loads.
const std::string OggFileLibrary = "libvorbisfile.so.3";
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

// Where the C library is, and with it the Ogg file library.
std::string SystemFolder() {
  for (const std::string& path : LoadedPaths())
    if (FileName(path) == "libc.so.6") return fs::path(path).parent_path().string();
  return {};
}

class LibraryTest : public ::testing::Test {
 protected:
  testing_support::TempFolder folder_{"library"};
};

// An object is usable only when every part the loader maps lies inside the
// file: a truncated copy or no object at all is damaged; one of another class
// or machine is another kind, which the loader passes over.
TEST_F(LibraryTest, AnObjectIsUsableOnlyWhenAllItMapsLiesInsideIt) {
  sys::SharedObjectNeeds needs;
  ASSERT_EQ(sys::checkSharedObject(EngineLibrary, &needs), sys::SharedObjectKind::Usable);
  EXPECT_EQ(needs.runPath, "$ORIGIN");
  for (const char* name : {"libtevsys.so", "libjpeg.so.62", "libc.so.6"})
    EXPECT_NE(std::find(needs.needed.begin(), needs.needed.end(), name), needs.needed.end()) << name;

  std::ifstream engine(EngineLibrary, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(engine)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  std::string otherMachine = whole;
  otherMachine[18] = 3;  // e_machine: i386
  otherMachine[19] = 0;
  struct Case {
    const char* what;
    std::string bytes;
    sys::SharedObjectKind kind;
  };
  const Case cases[] = {
      {"text", "not an object at all\n", sys::SharedObjectKind::Damaged},
      {"the header alone", whole.substr(0, 64), sys::SharedObjectKind::Damaged},
      {"the first page alone", whole.substr(0, 4096), sys::SharedObjectKind::Damaged},
      // Its first 256 KiB end inside its code; much of the file past its
      // segments is debug information, which nothing maps.
      {"cut inside its code", whole.substr(0, 256 << 10), sys::SharedObjectKind::Damaged},
      {"cut by a byte at the end", whole.substr(0, whole.size() - 1), sys::SharedObjectKind::Usable},
      {"nothing", "", sys::SharedObjectKind::Damaged},
      {"another class", whole.substr(0, 4) + '\x01' + whole.substr(5), sys::SharedObjectKind::OtherKind},
      {"another machine", otherMachine, sys::SharedObjectKind::OtherKind},
  };
  for (const Case& c : cases) {
    const fs::path path = folder_ / "object.so";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    sys::SharedObjectNeeds untouched{{"kept"}, "kept"};
    std::string why;
    EXPECT_EQ(sys::checkSharedObject(path.string(), &untouched, &why), c.kind) << c.what;
    if (c.kind != sys::SharedObjectKind::Usable) {
      EXPECT_EQ(untouched.needed, std::vector<std::string>{"kept"}) << c.what;
    }
    EXPECT_EQ(why.empty(), c.kind != sys::SharedObjectKind::Damaged) << c.what << ": " << why;
  }
  EXPECT_EQ(sys::checkSharedObject((folder_ / "missing.so").string(), &needs), sys::SharedObjectKind::Damaged);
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
  for (size_t i = 0; i < order.paths.size(); ++i) {
    sys::SharedObjectNeeds needs;
    ASSERT_EQ(sys::checkSharedObject(order.paths[i], &needs), sys::SharedObjectKind::Usable) << order.paths[i];
    for (const std::string& needed : needs.needed) {
      const auto at = std::find(names.begin(), names.end(), needed);
      if (at != names.end()) {
        EXPECT_LT(size_t(at - names.begin()), i) << names[i] << " needs " << needed;
      }
    }
  }

  std::string why;
  const std::vector<void*> handles = sys::loadSharedLibraries({ImageLibrary}, &why);
  ASSERT_EQ(handles.size(), 1u) << why;
  EXPECT_NE(dlsym(handles[0], "IMG_Load"), nullptr);
  const std::set<std::string> loaded = LoadedPaths();
  for (const std::string& path : order.paths)
    EXPECT_TRUE(loaded.count(fs::weakly_canonical(path).string())) << path;
  EXPECT_TRUE(sys::sharedObjectLoadOrder({ImageLibrary}).paths.empty()) << "everything is loaded now";
}

// An object's run path is looked in before the search folders, as the
// dynamic loader does: the engine library ($ORIGIN) finds the Ogg file
// library beside itself, not the copy in a search folder listed first.
TEST_F(LibraryTest, TheRunPathOfTheNeedingObjectComesFirst) {
  const std::string system = SystemFolder();
  const fs::path beside = folder_ / "beside";
  const fs::path elsewhere = folder_ / "elsewhere";
  for (const fs::path& folder : {beside, elsewhere}) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(system) / OggFileLibrary, folder / OggFileLibrary);
  }
  fs::copy_file(EngineLibrary, beside / "libTEV.so");
  const std::vector<std::string> order =
      sys::sharedObjectLoadOrder({"libTEV.so"}, {elsewhere.string(), beside.string(), system}).paths;
  const auto found = std::find_if(order.begin(), order.end(),
                                  [](const std::string& path) { return FileName(path) == OggFileLibrary; });
  ASSERT_NE(found, order.end());
  EXPECT_EQ(fs::path(*found).parent_path(), beside);
}

// The object the loader would take decides: a damaged copy found first, of
// a named library or of any object it needs, refuses the whole load; one of
// another kind is passed over for the next, as the loader passes it over.
TEST_F(LibraryTest, ADamagedObjectFoundFirstRefusesTheLoad) {
  const std::string system = SystemFolder();
  std::ifstream source(fs::path(system) / OggFileLibrary, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  const std::string engine = (folder_ / "engine").string();
  fs::create_directories(engine);
  fs::copy_file(EngineLibrary, fs::path(engine) / "libTEV.so");
  struct Case {
    const char* what;
    const char* name;  // the file put first
    std::string bytes;
    bool refused;
  };
  const Case cases[] = {
      {"a truncated need", OggFileLibrary.c_str(), whole.substr(0, whole.size() / 2), true},
      {"a need that is no object", OggFileLibrary.c_str(), "garbage", true},
      {"a need of another class", OggFileLibrary.c_str(), whole.substr(0, 4) + '\x01' + whole.substr(5), false},
      {"a truncated named library", "libTEV.so", whole.substr(0, whole.size() / 2), true},
  };
  for (const Case& c : cases) {
    const fs::path first = folder_ / "first";
    fs::remove_all(first);
    fs::create_directories(first);
    std::ofstream(first / c.name, std::ios::binary) << c.bytes;
    const sys::SharedObjectOrder order =
        sys::sharedObjectLoadOrder({"libTEV.so"}, {first.string(), engine, system});
    if (c.refused) {
      EXPECT_NE(order.damage.find((first / c.name).string() + " is damaged"), std::string::npos)
          << c.what << ": " << order.damage;
      EXPECT_TRUE(order.paths.empty()) << c.what;
    } else {
      EXPECT_TRUE(order.damage.empty()) << c.what << ": " << order.damage;
      EXPECT_NE(std::find(order.paths.begin(), order.paths.end(), system + "/" + OggFileLibrary),
                order.paths.end())
          << c.what;
    }
  }
}

// A load beside other work keeps to that work's idle moments: a step waits
// while it is held back, and goes on once let go.
TEST_F(LibraryTest, AHeldBackStepWaitsUntilItIsLetGo) {
  std::vector<std::string> order;
  const std::string library = LibraryWithUnloadedNeeds(&order);
  ASSERT_FALSE(order.empty());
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

}  // namespace
