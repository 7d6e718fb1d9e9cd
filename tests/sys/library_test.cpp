// Shared libraries loaded in steps: the needs read from an object's dynamic
// section, the order that puts every object after its needs (looking in the
// needing object's run path first), and the steps that load that order.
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
    *order = sys::sharedObjectLoadOrder({name});
    if (!order->empty()) return name;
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

class LibraryTest : public ::testing::Test {
 protected:
  testing_support::TempFolder folder_{"library"};
};

TEST_F(LibraryTest, NeedsComeFromTheDynamicSectionOrNotAtAll) {
  sys::SharedObjectNeeds needs;
  ASSERT_TRUE(sys::readSharedObjectNeeds(EngineLibrary, &needs));
  EXPECT_EQ(needs.runPath, "$ORIGIN");
  for (const char* name : {"libtevsys.so", "libjpeg.so.62", "libc.so.6"})
    EXPECT_NE(std::find(needs.needed.begin(), needs.needed.end(), name), needs.needed.end()) << name;

  std::ifstream engine(EngineLibrary, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(engine)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 4096u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case refused[] = {
      {"text", "not an object at all\n"},
      {"the header alone", whole.substr(0, 64)},
      {"the first page alone", whole.substr(0, 4096)},
      {"another class", whole.substr(0, 4) + '\x01' + whole.substr(5)},
      {"nothing", ""},
  };
  for (const Case& c : refused) {
    const fs::path path = folder_ / "object.so";
    std::ofstream(path, std::ios::binary) << c.bytes;
    sys::SharedObjectNeeds untouched{{"kept"}, "kept"};
    EXPECT_FALSE(sys::readSharedObjectNeeds(path.string(), &untouched)) << c.what;
    EXPECT_EQ(untouched.needed, std::vector<std::string>{"kept"}) << c.what;
  }
  EXPECT_FALSE(sys::readSharedObjectNeeds((folder_ / "missing.so").string(), &needs));
}

// The order puts each object after every object it needs, leaves out what is
// loaded and the named library; the steps load exactly that order.
TEST_F(LibraryTest, StepsLoadEachObjectAfterItsNeeds) {
  const std::vector<std::string> order = sys::sharedObjectLoadOrder({ImageLibrary});
  ASSERT_FALSE(order.empty());
  std::vector<std::string> names;
  for (const std::string& path : order) names.push_back(FileName(path));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "no object twice";
  EXPECT_EQ(std::count(names.begin(), names.end(), ImageLibrary), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "libc.so.6"), 0) << "loaded already";
  for (const char* name : {"libtiff.so.6", "libwebp.so.7", "libjpeg.so.62"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  for (size_t i = 0; i < order.size(); ++i) {
    sys::SharedObjectNeeds needs;
    ASSERT_TRUE(sys::readSharedObjectNeeds(order[i], &needs)) << order[i];
    for (const std::string& needed : needs.needed) {
      const auto at = std::find(names.begin(), names.end(), needed);
      if (at != names.end()) {
        EXPECT_LT(size_t(at - names.begin()), i) << names[i] << " needs " << needed;
      }
    }
  }

  sys::loadNeededObjectsInSteps({ImageLibrary});
  const std::set<std::string> loaded = LoadedPaths();
  for (const std::string& path : order)
    EXPECT_TRUE(loaded.count(fs::weakly_canonical(path).string())) << path;
  EXPECT_EQ(dlopen(ImageLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the named library is the caller's";
  EXPECT_TRUE(sys::sharedObjectLoadOrder({ImageLibrary}).empty()) << "everything it needs is loaded now";
}

// An object's run path is looked in before the search folders, as the
// dynamic loader does: the engine library ($ORIGIN) finds the Ogg file
// library beside itself, not the copy in a search folder listed first.
TEST_F(LibraryTest, TheRunPathOfTheNeedingObjectComesFirst) {
  std::string system;  // where the C library is, and with it the Ogg file library
  for (const std::string& path : LoadedPaths())
    if (FileName(path) == "libc.so.6") system = fs::path(path).parent_path().string();
  ASSERT_TRUE(fs::exists(fs::path(system) / OggFileLibrary)) << system;
  const fs::path beside = folder_ / "beside";
  const fs::path elsewhere = folder_ / "elsewhere";
  for (const fs::path& folder : {beside, elsewhere}) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(system) / OggFileLibrary, folder / OggFileLibrary);
  }
  fs::copy_file(EngineLibrary, beside / "libTEV.so");
  const std::vector<std::string> order =
      sys::sharedObjectLoadOrder({"libTEV.so"}, {elsewhere.string(), beside.string(), system});
  const auto found = std::find_if(order.begin(), order.end(),
                                  [](const std::string& path) { return FileName(path) == OggFileLibrary; });
  ASSERT_NE(found, order.end());
  EXPECT_EQ(fs::path(*found).parent_path(), beside);
}

// A load beside other work keeps to that work's idle moments: a step waits
// while it is held back, and goes on once let go.
TEST_F(LibraryTest, AHeldBackStepWaitsUntilItIsLetGo) {
  std::vector<std::string> order;
  const std::string library = LibraryWithUnloadedNeeds(&order);
  ASSERT_FALSE(order.empty());
  std::atomic<bool> hold{true};
  std::atomic<int> asked{0};
  std::thread loader([&] {
    sys::loadNeededObjectsInSteps(
        {library},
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
  sys::loadNeededObjectsInSteps(
      {library},
      [&] {
        ++asked;
        return true;
      },
      std::chrono::milliseconds(2));
  EXPECT_GE(asked, 1);
  for (const std::string& path : order) EXPECT_TRUE(Loaded(path)) << path;
}

}  // namespace
